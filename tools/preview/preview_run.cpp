/*
 * Carries out a whole preview run: plans the outputs, loads the two pictures as frames of one
 * size, renders and encodes, and commits the results together. Checks run as early as their data
 * allows: paths and timing before decoding, then the region, thread count and video format once
 * the picture size is known. Single frames, contact sheets and video all go through renderInOrder,
 * with one callback that converts a rendered frame and another that takes the result with its
 * index. Finished files are staged as they come, and only the commit at the end completes them.
 * Progress and interruption checks run through all of it.
 */
#include "tools/preview/preview_run.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <ostream>

#include "tools/preview/builtin_pictures.h"
#include "tools/preview/cell_scale.h"
#include "tools/preview/contact_sheet.h"
#include "tools/preview/frame_pipeline.h"
#include "tools/preview/frame_types.h"
#include "tools/preview/interruption.h"
#include "tools/preview/name_escaping.h"
#include "tools/preview/output_files.h"
#include "tools/preview/picture_reader.h"
#include "tools/preview/picture_resize.h"
#include "tools/preview/png_writer.h"
#include "tools/preview/tool_error.h"

namespace ds::preview {
namespace fs = std::filesystem;
namespace {

std::string sizeText(int width, int height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

// Redrawn in place on standard error, when the caller says it is a terminal: logs and pipes
// get nothing but the error lines.
class ProgressBar {
 public:
  // A total of one or less shows no bar, which also keeps the division in advance() away from a
  // zero total.
  ProgressBar(long long total, bool shown) : total_(total), shown_(shown && total > 1) {}
  ~ProgressBar() { clear(); }

  // The count is kept without a lock, so calls must not overlap; here they come from the callbacks
  // that take finished results.
  void advance() {
    ++done_;
    if (!shown_) return;
    constexpr int Width = 30;
    // Integer division rounds down, so the bar is full only at the last render: 2 of 8 gives 2 *
    // 30 / 8 = 7 marks.
    const int filled = static_cast<int>(done_ * Width / total_);
    // The first precision cuts the string of marks to the filled part, and the empty string padded
    // to the remaining width keeps the closing bracket still. The string must hold as many marks
    // as Width.
    std::fprintf(stderr, "\rrendering [%.*s%*s] %lld/%lld", filled,
                 "##############################", Width - filled, "", done_, total_);
    std::fflush(stderr);
  }

  // Returns to the start of the line and erases it, so that later messages begin on a clean line.
  // Turning shown_ off makes a second call, such as the destructor's, print nothing.
  void clear() {
    if (shown_ && done_ > 0) std::fputs("\r\033[K", stderr);
    shown_ = false;
  }

 private:
  long long total_;
  long long done_ = 0;
  bool shown_;
};

// Both frames have the same size once loadInputs returns, which is why later steps ask only A for
// it.
struct Inputs {
  Frame a, b;
};

Inputs loadInputs(const RunRequest& request, std::ostream& notes,
                  const Interruption& interruption) {
  const std::function<void()> checkInterrupt = interruption.checker();
  Image a, b;
  if (request.pictures.empty()) {
    const auto [width, height] = request.builtinSize;
    a = drawBuiltinPicture(BuiltinPicture::A, width, height, checkInterrupt);
    b = drawBuiltinPicture(BuiltinPicture::B, width, height, checkInterrupt);
  } else {
    Picture pictures[2];
    for (size_t i = 0; i < 2; ++i) {
      pictures[i] = readPicture(request.pictures[i], checkInterrupt);
      for (const std::string& note : pictures[i].notes) notes << note << "\n";
    }
    const Image& first = pictures[0].image;
    const Image& second = pictures[1].image;
    // Sizes are compared as the reader returns them, so after any EXIF turn. A mismatch is an
    // error unless fitting was asked for.
    if ((first.width != second.width || first.height != second.height) && !request.fit) {
      throw ToolError(ExitFailure,
                      "the pictures differ in size: " + quotedName(request.pictures[0]) + " is " +
                          pictureSizeText(pictures[0]) + ", " + quotedName(request.pictures[1]) +
                          " is " + pictureSizeText(pictures[1]) +
                          " (use --fit to fit B into A's size)");
    }
    // The references above still name these pictures, so the comparison and its message have to
    // come before the moves.
    a = std::move(pictures[0].image);
    b = std::move(pictures[1].image);
    // Sizes can differ here only with --fit. A keeps its size and B is scaled into it, so a 50x100
    // B beside a 100x100 A ends up centred between black bands 25 pixels wide.
    if (a.width != b.width || a.height != b.height) b = fitImage(b, a.width, a.height);
  }
  interruption.check();
  return {Frame::fromImage(a, checkInterrupt), Frame::fromImage(b, checkInterrupt)};
}

void checkRegion(const EffectSettings& settings, int width, int height) {
  if (!settings.region) return;
  const PictureRegion& region = *settings.region;
  // The sums are formed in 64 bits, since x and width may each be near the int limit and would
  // overflow when added. Touching the edge is allowed: x 60 with width 40 fits a picture 100 wide.
  if (int64_t{region.x} + region.width > width || int64_t{region.y} + region.height > height) {
    throw ToolError(ExitUsage, "--region " + std::to_string(region.x) + "," +
                                   std::to_string(region.y) + "," + std::to_string(region.width) +
                                   "," + std::to_string(region.height) + " reaches outside the " +
                                   sizeText(width, height) + " pictures");
  }
}

std::string rowLabel(const EffectSettings& settings) {
  return cornerName(settings.corner) + (settings.reverse ? " reverse" : "");
}

// Draws one row per settings variant and one column per progress step. The settings are taken by
// value because the all-corners loop overwrites its copy for each row; the caller's border and
// region carry over to every row.
Image renderSheet(ProgressBar& progressBar, const Inputs& inputs, EffectSettings settings,
                  const RunRequest& request, int threads, bool allCorners,
                  const Interruption& interruption) {
  const std::function<void()> checkInterrupt = interruption.checker();
  const std::vector<float> steps = evenProgressSteps(request.outputs.steps);
  std::vector<EffectSettings> rows;
  if (allCorners) {
    for (const CornerName& corner : CornerNames) {
      // Each corner gives two neighbouring rows, forward and then reverse.
      for (const bool reverse : {false, true}) {
        settings.corner = corner.bit;
        settings.reverse = reverse;
        rows.push_back(settings);
      }
    }
  } else {
    rows.push_back(settings);
  }
  const Point cell = cellSizeFor(inputs.a.width(), inputs.a.height(), request.cellWidth);
  SheetPlan plan;
  plan.cellWidth = cell.x;
  plan.cellHeight = cell.y;
  for (const float progress : steps) plan.columnLabels.push_back(progressLabel(progress));
  for (const EffectSettings& row : rows) plan.rowLabels.push_back(rowLabel(row));
  // The layout depends only on the cell size and labels, so a sheet that is too large is refused
  // before any frame is rendered.
  const std::optional<SheetLayout> layout = layoutSheet(plan);
  if (!layout) {
    throw ToolError(ExitUsage, "the contact sheet would be wider or taller than " +
                                   std::to_string(MaxSheetSide) +
                                   " pixels; use fewer --steps or a smaller --cell-width");
  }
  ContactSheet sheet(plan, *layout);
  std::vector<FrameJob> jobs;
  // Jobs are listed row by row, and the placing callback below relies on that order to find a cell
  // from its index.
  for (const EffectSettings& row : rows) {
    for (const float progress : steps) jobs.push_back({row, progress});
  }
  renderInOrder<Image>(
      inputs.a, inputs.b, jobs, threads, checkInterrupt,
      [&](const Frame& frame) { return scaleToCell(frame, cell.x, cell.y, checkInterrupt); },
      [&](size_t index, Image&& cellPicture) {
        // With 5 steps, job 7 goes to row 7 / 5 = 1, column 7 % 5 = 2, both counted from 0.
        sheet.place(static_cast<int>(index / steps.size()), static_cast<int>(index % steps.size()),
                    cellPicture);
        progressBar.advance();
      });
  return sheet.image();
}

}  // namespace

std::vector<fs::path> runPreview(const RunRequest& request, std::ostream& notes,
                                 const Interruption& interruption) {
  const std::function<void()> checkInterrupt = interruption.checker();
  // Every refusal that needs no pixels comes before the pictures are decoded, which for large
  // ones takes seconds and gigabytes.
  OutputRequest outputRequest = request.outputs;
  // The flag is set on a copy, so the planner knows of a video even when no other output was asked
  // for.
  outputRequest.video = request.video.has_value();
  const std::vector<PlannedOutput> outputs = planOutputs(outputRequest);
  const fs::path folder = request.outputFolder;
  // A video alone puts nothing in the folder, so whatever stands at its name is no matter.
  if (!outputs.empty()) checkOutputFolder(folder);
  std::vector<fs::path> destinations, inputPaths;
  for (const PlannedOutput& output : outputs) destinations.push_back(folder / output.fileName);
  std::optional<VideoTiming> videoTiming;
  std::optional<VideoFormat> videoFormat;
  fs::path videoFolder;
  if (request.video) {
    videoFormat = request.video->format;
    videoTiming = planVideoTiming(request.video->rate, request.outputs.frames,
                                  request.video->durationSeconds, request.video->holdSeconds);
    destinations.push_back(request.video->file);
    // A bare file name has an empty parent path, so the current folder stands in for it.
    videoFolder =
        request.video->file.has_parent_path() ? request.video->file.parent_path() : fs::path(".");
    checkOutputFolder(videoFolder);
  }
  for (const std::string& picture : request.pictures) inputPaths.push_back(picture);
  // The video's file is in the same list as the frames and sheets, so one call checks all
  // destinations against the inputs.
  checkDestinations(destinations, inputPaths, request.replaceExisting);
  // Counts renders, not files: a sheet needs one per cell and a video one per frame and pass. The
  // thread choice and the progress bar both use this total.
  const long long renders = renderCount(outputs, request.outputs.steps) +
                            (videoTiming ? videoRenderCount(*videoTiming, *videoFormat) : 0);

  // Every folder made and marked before the pictures are decoded, so that one that cannot be
  // written (a read-only mount, a parent that is a file, no permission) fails at once.
  OutputFiles files(request.replaceExisting, interruption);
  if (!outputs.empty()) files.openFolder(folder);
  if (request.video) files.openFolder(videoFolder);

  const Inputs inputs = loadInputs(request, notes, interruption);
  // The region can be checked only now, because its limits are the size of the decoded pictures.
  checkRegion(request.effect, inputs.a.width(), inputs.a.height());
  const ThreadChoice threadChoice =
      chooseThreads(request.threads, defaultThreadCount(), inputs.a.width(), inputs.a.height(),
                    renders, memoryRoom());
  if (!threadChoice.note.empty()) notes << threadChoice.note << "\n";
  const int threads = threadChoice.threads;
  if (request.video) {
    // The format's limits depend on the picture size too. Checking them here still comes before
    // the first render.
    checkVideoFormat(*videoFormat, inputs.a.width(), inputs.a.height(), request.video->rate);
    const std::string notice =
        videoPaddingNotice(*videoFormat, inputs.a.width(), inputs.a.height());
    if (!notice.empty()) notes << notice << "\n";
  }

  {
    // The bar lives in its own block so that its destructor wipes the line before the commit, and
    // also when an exception leaves the block.
    ProgressBar progressBar(renders, request.showProgress);
    // Each output is rendered, encoded and staged in turn, its frames on all the threads.
    for (size_t first = 0; first < outputs.size();) {
      const PlannedOutput& output = outputs[first];
      if (output.kind == PlannedOutput::Kind::Frame) {
        // A run of frames at once, each compressed on the thread that rendered it.
        std::vector<FrameJob> jobs;
        // Takes neighbouring Frame outputs as one batch, so that several can render at once. If
        // outputs 0 to 2 are frames and 3 is a sheet, the batch holds three jobs and the loop goes
        // on at 3.
        for (size_t i = first; i < outputs.size() && outputs[i].kind == output.kind; ++i) {
          jobs.push_back({request.effect, outputs[i].progress});
        }
        renderInOrder<std::vector<uint8_t>>(
            inputs.a, inputs.b, jobs, threads, checkInterrupt,
            [&](const Frame& frame) { return encodePng(frame.toImage(checkInterrupt)); },
            [&](size_t index, std::vector<uint8_t>&& png) {
              // The index counts within the batch, so the batch's start is added to find the file
              // name. That start must stay unchanged until the whole batch is done.
              files.stage(folder / outputs[first + index].fileName, png);
              progressBar.advance();
            });
        first += jobs.size();
        continue;
      }
      // A Grid shows all corners in both directions; the remaining kind is a sheet with the single
      // row of the requested settings.
      const bool grid = output.kind == PlannedOutput::Kind::Grid;
      files.stage(folder / output.fileName,
                  encodePng(renderSheet(progressBar, inputs, request.effect, request, threads, grid,
                                        interruption)));
      interruption.check();
      ++first;
    }
    if (request.video) {
      // The video is written straight into its staged file through the descriptor, so it need not
      // be held in memory whole. The path goes along with it in the sink.
      const VideoSink sink{files.stage(request.video->file), request.video->file};
      writeTransitionVideo(inputs.a, inputs.b, request.effect, *videoTiming, *videoFormat, sink,
                           threads, checkInterrupt, [&] { progressBar.advance(); });
    }
  }
  // From here a signal no longer stops the run: the commit is quick and undoes itself on
  // failure, and what it committed is reported.
  if (!interruption.enterFinalStage()) interruption.check();
  // Until this call everything is only staged, so an error while rendering or encoding leaves the
  // function with nothing committed.
  files.commit();
  return files.written();
}

// Each pass renders all the frames again, so 100 frames in a two-pass format count as 200. This
// must agree with the loops in writeTransitionVideo, or the progress bar would end short of its
// total or beyond it.
long long videoRenderCount(const VideoTiming& timing, VideoFormat format) {
  return static_cast<long long>(timing.totalFrames()) * videoFormatPasses(format);
}

void writeTransitionVideo(const Frame& a, const Frame& b, const EffectSettings& settings,
                          const VideoTiming& timing, VideoFormat format, const VideoSink& sink,
                          int threads, const std::function<void()>& checkInterrupt,
                          const std::function<void()>& frameWritten) {
  VideoWriter writer(sink, format, a.width(), a.height(), timing.rate, threads);
  // The job list is built once and serves every pass. The rendered frames are not kept between
  // passes, which saves memory at the cost of rendering them again.
  std::vector<FrameJob> jobs;
  for (int index = 0; index < timing.totalFrames(); ++index) {
    jobs.push_back({settings, timing.progressOfFrame(index)});
  }
  for (int pass = 0; pass < writer.passes(); ++pass) {
    if (pass > 0) writer.startSecondPass();
    renderInOrder<Image>(
        a, b, jobs, threads, checkInterrupt,
        [&](const Frame& rendered) { return rendered.toImage(checkInterrupt); },
        [&](size_t, Image&& frame) {
          // The writer gets no index, so the frames must arrive in playing order. The optional
          // callback runs after the write and counts frames of every pass.
          writer.write(frame);
          if (frameWritten) frameWritten();
        });
  }
  // Reached only when all passes have succeeded; an exception skips it and just destroys the
  // writer.
  writer.finish();
}

// Writes to a path directly, without staging: an existing file is emptied on opening. The
// descriptor belongs to this function, and the overload above only borrows it.
void writeTransitionVideo(const Frame& a, const Frame& b, const EffectSettings& settings,
                          const VideoTiming& timing, VideoFormat format, const fs::path& file,
                          int threads, const std::function<void()>& checkInterrupt,
                          const std::function<void()>& frameWritten) {
  const int descriptor = open(file.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (descriptor < 0) {
    throw ToolError(ExitFailure, "cannot write " + quotedName(file) + ": " + systemMessage(errno));
  }
  try {
    writeTransitionVideo(a, b, settings, timing, format, VideoSink{descriptor, file}, threads,
                         checkInterrupt, frameWritten);
  } catch (...) {
    // The writer was local to the inner call and is already destroyed here, so nothing uses the
    // descriptor after it is closed.
    close(descriptor);
    throw;
  }
  // Some file systems report a failed write only on closing, so the video counts as written only
  // once this succeeds.
  if (close(descriptor) != 0) {
    throw ToolError(ExitFailure, "cannot write " + quotedName(file) + ": " + systemMessage(errno));
  }
}

// Returns 0 or an errno value instead of throwing, leaving the caller to decide how to report it.
int printPaths(int descriptor, const std::vector<fs::path>& paths) {
  std::string text;
  // One a line whatever a name holds: a newline in one would read as two paths.
  for (const fs::path& path : paths) text += escapedText(path.native(), EscapeSet::Line) + "\n";
  size_t done = 0;
  while (done < text.size()) {
    // A pipe may accept only part of the text: if 10 of 25 bytes go through, the next call starts
    // at byte 10 with 15 left.
    const ssize_t count = write(descriptor, text.data() + done, text.size() - done);
    if (count < 0 && errno == EINTR) continue;  // a signal: the list goes on
    if (count < 0) return errno;
    // No progress without an error would repeat the loop forever, so it is reported as an I/O
    // error.
    if (count == 0) return EIO;
    done += static_cast<size_t>(count);
  }
  return 0;
}

}  // namespace ds::preview
