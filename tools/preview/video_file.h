// Writing frames into one video or animated picture, through FFmpeg's libraries: each format's
// muxer, encoder, settings and limits are an entry of one table.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "tools/preview/frame_types.h"
#include "tools/preview/output_plan.h"

namespace ds::preview {

enum class VideoFormat {
  Mp4,   // H.264
  WebM,  // VP9
  Mkv,   // FFV1, lossless: the frames come back byte for byte
  Gif,   // with a palette made for the clip
  WebP,  // animated
  Apng,  // animated PNG
};

// The format a file's extension names, in any letter case; nothing for another extension.
std::optional<VideoFormat> videoFormatForPath(const std::filesystem::path& path);
inline constexpr const char* VideoExtensions = ".mp4, .webm, .mkv, .gif, .webp or .apng";

// Throws ToolError(ExitUsage), one line, when `format` cannot hold width x height frames at
// `rate` (a WebP side over 16383 pixels, a GIF over 50 frames a second, ...): checked before
// anything is rendered.
void checkVideoFormat(VideoFormat format, int width, int height, FrameRate rate);

// How many times the whole clip must be written in `format`: 2 for a GIF, whose palette is made
// from every frame before the first is encoded (no frame is kept for it); 1 otherwise.
int videoFormatPasses(VideoFormat format);

// One line for people when the format's codec needs even sides and width x height frames are
// padded to them (by repeating the last column or row); empty otherwise.
std::string videoPaddingNotice(VideoFormat format, int width, int height);

// The threads of the encoders whose output depends on their number (libx264, libvpx): always
// these many, so that the file is the same on every machine and for every --threads; 16 is
// about as fast as their own choice on the 15 cores of the benchmark machine.
inline constexpr int VideoEncoderThreads = 16;

// Where a video goes: a file open for writing and seeking (muxers go back to fill in sizes
// and indexes), written through its descriptor and never opened by name, so that a name that
// looks like one of FFmpeg's URLs ("pipe:1/x.mkv") is just a name. The writer leaves the
// descriptor open.
struct VideoSink {
  int descriptor = -1;
  std::filesystem::path name;  // the file people know, for messages
};

// Keeps FFmpeg's libraries from printing: their failures come back as error codes and the tool
// reports each on one line of its own. Called once, by the program.
void quietVideoLibraries();

// Writes frames in order into one file; the format decides the codec, not the name. The same
// frames give the same bytes, whatever `threads`.
class VideoWriter {
 public:
  // `threads` is handed to the encoders whose output does not depend on their threads (FFV1's
  // slices come from the picture's size); H.264 and VP9 use a fixed number of their own.
  VideoWriter(const VideoSink& sink, VideoFormat format, int width, int height, FrameRate rate,
              int threads);
  ~VideoWriter();
  VideoWriter(const VideoWriter&) = delete;
  VideoWriter& operator=(const VideoWriter&) = delete;

  // How many times the whole clip must be written: videoFormatPasses(format).
  int passes() const;
  // Ends the first pass; the frames are then written again from the first.
  void startSecondPass();
  // A width x height picture, the next frame.
  void write(const Image& frame);
  // Flushes the encoder and completes the file.
  void finish();

 private:
  class State;
  std::unique_ptr<State> state_;
};

}  // namespace ds::preview
