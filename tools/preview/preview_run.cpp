#include "tools/preview/preview_run.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <ostream>

#include "tools/preview/contact_sheet.h"
#include "tools/preview/frame_image.h"
#include "tools/preview/image_files.h"
#include "tools/preview/interruption.h"
#include "tools/preview/output_files.h"
#include "tools/preview/picture_files.h"
#include "tools/preview/pictures.h"
#include "tools/preview/tool_error.h"

namespace ds::preview {
namespace fs = std::filesystem;
namespace {

std::string quoted(const std::string& text) { return "'" + text + "'"; }
std::string sizeText(int width, int height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

// Redrawn in place on standard error, when the caller says it is a terminal: logs and pipes
// get nothing but the error lines.
class ProgressBar {
 public:
  ProgressBar(long long total, bool shown) : total_(total), shown_(shown && total > 1) {}
  ~ProgressBar() { clear(); }

  void advance() {
    ++done_;
    if (!shown_) return;
    constexpr int Width = 30;
    const int filled = static_cast<int>(done_ * Width / total_);
    std::fprintf(stderr, "\rrendering [%.*s%*s] %lld/%lld", filled,
                 "##############################", Width - filled, "", done_, total_);
    std::fflush(stderr);
  }

  void clear() {
    if (shown_ && done_ > 0) std::fputs("\r\033[K", stderr);
    shown_ = false;
  }

 private:
  long long total_;
  long long done_ = 0;
  bool shown_;
};

struct Inputs {
  Frame a, b;
};

Inputs loadInputs(const RunRequest& request, std::ostream& notes) {
  Image a, b;
  if (request.pictures.empty()) {
    const auto [width, height] = request.builtinSize;
    a = drawBuiltinPicture(BuiltinPicture::A, width, height);
    b = drawBuiltinPicture(BuiltinPicture::B, width, height);
  } else {
    Picture pictures[2];
    for (size_t i = 0; i < 2; ++i) {
      pictures[i] = readPicture(request.pictures[i]);
      for (const std::string& note : pictures[i].notes) notes << note << "\n";
    }
    a = std::move(pictures[0].image);
    b = std::move(pictures[1].image);
    if (a.width != b.width || a.height != b.height) {
      if (!request.fit) {
        throw ToolError(ExitFailure, "the pictures differ in size: " + quoted(request.pictures[0]) +
                                         " is " + sizeText(a.width, a.height) + ", " +
                                         quoted(request.pictures[1]) + " is " +
                                         sizeText(b.width, b.height) +
                                         " (use --fit to fit B into A's size)");
      }
      b = fitImage(b, a.width, a.height);
    }
  }
  throwIfInterrupted();
  return {Frame::fromImage(a), Frame::fromImage(b)};
}

void checkRegion(const EffectSettings& settings, int width, int height) {
  if (!settings.region) return;
  const PictureRegion& region = *settings.region;
  if (int64_t{region.x} + region.width > width || int64_t{region.y} + region.height > height) {
    throw ToolError(ExitUsage, "--region " + std::to_string(region.x) + "," +
                                   std::to_string(region.y) + "," + std::to_string(region.width) +
                                   "," + std::to_string(region.height) + " reaches outside the " +
                                   sizeText(width, height) + " pictures");
  }
}

class Renderer {
 public:
  Renderer(const Inputs& inputs, ProgressBar& progressBar)
      : inputs_(inputs), progressBar_(progressBar), output_(inputs.a) {}

  const Frame& render(const EffectSettings& settings, float progress) {
    throwIfInterrupted();
    if (renderPreviewFrame(inputs_.a, inputs_.b, settings, progress, output_) != 1) {
      std::string message = "the effect could not render the frame at progress " +
                            progressLabel(progress) + " (it answered -1";
      if (settings.usesHostCompositor()) {
        message += "; a border goes through the host compositor, which failed or is missing";
      }
      throw ToolError(ExitFailure, message + "); nothing was written");
    }
    progressBar_.advance();
    return output_;
  }

 private:
  const Inputs& inputs_;
  ProgressBar& progressBar_;
  Frame output_;
};

std::string rowLabel(const EffectSettings& settings) {
  return cornerName(settings.corner) + (settings.reverse ? " reverse" : "");
}

Image renderSheet(Renderer& renderer, const Inputs& inputs, EffectSettings settings,
                  const RunRequest& request, bool allCorners) {
  const std::vector<float> steps = evenProgressSteps(request.outputs.steps);
  std::vector<EffectSettings> rows;
  if (allCorners) {
    for (const CornerName& corner : CornerNames) {
      for (const bool reverse : {false, true}) {
        settings.corner = corner.bit;
        settings.reverse = reverse;
        rows.push_back(settings);
      }
    }
  } else {
    rows.push_back(settings);
  }
  const Point cell = cellSizeFor(inputs.a.width(), inputs.a.height(),
                                 request.cellWidth > 0 ? request.cellWidth : DefaultMaxCellWidth);
  SheetPlan plan;
  plan.cellWidth = cell.x;
  plan.cellHeight = cell.y;
  for (const float progress : steps) plan.columnLabels.push_back(progressLabel(progress));
  for (const EffectSettings& row : rows) plan.rowLabels.push_back(rowLabel(row));
  const std::optional<SheetLayout> layout = layoutSheet(plan);
  if (!layout) {
    throw ToolError(ExitUsage, "the contact sheet would be wider or taller than " +
                                   std::to_string(MaxSheetSide) +
                                   " pixels; use fewer --steps or a smaller --cell-width");
  }
  ContactSheet sheet(plan, *layout);
  for (size_t row = 0; row < rows.size(); ++row) {
    for (size_t column = 0; column < steps.size(); ++column) {
      const Image frame = renderer.render(rows[row], steps[column]).toImage();
      throwIfInterrupted();
      sheet.place(static_cast<int>(row), static_cast<int>(column),
                  resizeImage(frame, cell.x, cell.y));
    }
  }
  return sheet.image();
}

}  // namespace

void runPreview(const RunRequest& request, std::ostream& paths, std::ostream& notes) {
  const Inputs inputs = loadInputs(request, notes);
  checkRegion(request.effect, inputs.a.width(), inputs.a.height());
  const std::vector<PlannedOutput> outputs = planOutputs(request.outputs);
  const fs::path folder = request.outputFolder;
  checkOutputFolder(folder);
  std::vector<fs::path> destinations, inputPaths;
  for (const PlannedOutput& output : outputs) destinations.push_back(folder / output.fileName);
  for (const std::string& picture : request.pictures) inputPaths.push_back(picture);
  checkDestinations(destinations, inputPaths, request.replaceExisting);

  OutputFiles files(request.replaceExisting);
  files.openFolder(folder);
  {
    ProgressBar progressBar(renderCount(outputs, request.outputs.steps), request.showProgress);
    Renderer renderer(inputs, progressBar);
    // Each output is rendered, encoded and staged in turn; further kinds of output (a video,
    // written under files.stage(path)'s temporary name by its own muxer) go in this switch.
    for (const PlannedOutput& output : outputs) {
      const fs::path path = folder / output.fileName;
      switch (output.kind) {
        case PlannedOutput::Kind::Frame:
          files.stage(path, encodePng(renderer.render(request.effect, output.progress).toImage()));
          break;
        case PlannedOutput::Kind::Sheet:
          files.stage(path,
                      encodePng(renderSheet(renderer, inputs, request.effect, request, false)));
          break;
        case PlannedOutput::Kind::Grid:
          files.stage(path,
                      encodePng(renderSheet(renderer, inputs, request.effect, request, true)));
          break;
      }
      throwIfInterrupted();
    }
  }
  // From here a signal no longer stops the run: the commit is quick and undoes itself on
  // failure, and what it committed is reported.
  if (!enterFinalStage()) throwIfInterrupted();
  files.commit();
  for (const fs::path& path : files.written()) paths << path.string() << "\n";
}

}  // namespace ds::preview
