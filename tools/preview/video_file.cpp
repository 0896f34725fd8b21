#include "tools/preview/video_file.h"

#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "tools/preview/tool_error.h"

namespace ds::preview {
namespace fs = std::filesystem;
namespace {

constexpr int NoLimit = std::numeric_limits<int>::max();

// What each format is, and what it can hold: checkVideoFormat refuses anything beyond these
// before a frame is rendered.
struct FormatTraits {
  VideoFormat format;
  const char* extension;
  const char* muxer;
  const char* encoder;
  const char* codecName;  // for people
  AVPixelFormat pixelFormat;
  bool evenSides = false;  // 4:2:0 chroma needs both sides even
  // 2: the clip is written twice, its palette made from every frame by libavfilter's palettegen
  // in the first pass and applied by paletteuse in the second.
  int passes = 1;
  // The encoder's settings, as FFmpeg's option strings "key=value:key=value", and the same for
  // a picture one pixel wide where it differs (empty: the same).
  const char* encoderOptions = "";
  const char* oneColumnEncoderOptions = "";
  const char* muxerOptions = "";
  // Consecutive frames that are the same picture (the holds) are encoded once, as one frame
  // lasting as long as all of them.
  bool mergeRepeatedFrames = false;
  // The matrix from RGB to YUV for a YUV pixel format, at video levels; the decoders of the
  // format assume it.
  int yuvMatrix = SWS_CS_ITU709;
  // The encoder's threads when its output depends on how many there are; 0 takes the tool's
  // --threads, for encoders whose bytes are the same whatever the number.
  int encoderThreads = 0;
  int maxSide = NoLimit;  // pixels, either way
  int maxFramesPerSecond = NoLimit;
  // The reduced rate's terms, where the codec or container holds them in a field of its own.
  int maxRateNumerator = NoLimit;
  int maxRateDenominator = NoLimit;
  const char* rateLimitReason = "";  // for people, after the limit
};

// What players assume for pictures from a computer: BT.709 colours at video levels.
#define DS_BT709_VIDEO_RANGE "colorspace=bt709:color_primaries=bt709:color_trc=bt709:color_range=tv"
// RGB32 is B, G, R, A in memory on the little-endian machines the tool runs on.
constexpr FormatTraits Formats[] = {
    {.format = VideoFormat::Mp4,
     .extension = ".mp4",
     .muxer = "mp4",
     .encoder = "libx264",
     .codecName = "H.264",
     .pixelFormat = AV_PIX_FMT_YUV420P,
     .evenSides = true,
     // libx264's own defaults, named so that a comparison with ffmpeg can use the same.
     .encoderOptions = "preset=medium:crf=23:" DS_BT709_VIDEO_RANGE,
     // The index (moov) before the frames (mdat), so that a player on the web starts before the
     // whole file has arrived. The muxer moves it there by reading the file back at the end.
     .muxerOptions = "movflags=+faststart",
     .encoderThreads = VideoEncoderThreads,
     // One frame's ticks; the muxer's 32-bit composition offsets must hold several of them for
     // the frames H.264 reorders.
     .maxRateDenominator = std::numeric_limits<int>::max() / 8,
     .rateLimitReason = "MP4 offsets reordered H.264 frames by a few frames' time in 32 bits"},
    {.format = VideoFormat::WebM,
     .extension = ".webm",
     .muxer = "webm",
     .encoder = "libvpx-vp9",
     .codecName = "VP9",
     .pixelFormat = AV_PIX_FMT_YUV420P,
     .evenSides = true,
     .encoderOptions = "crf=32:b=0:deadline=good:cpu-used=4:row-mt=1:" DS_BT709_VIDEO_RANGE,
     .encoderThreads = VideoEncoderThreads,
     .maxRateNumerator = 1'000'000'000,
     .maxRateDenominator = 1'000'000'000,
     .rateLimitReason = "libvpx takes time bases of at most 1000000000 ticks a second"},
    {.format = VideoFormat::Mkv,
     .extension = ".mkv",
     .muxer = "matroska",
     .encoder = "ffv1",
     .codecName = "FFV1",
     .pixelFormat = AV_PIX_FMT_BGR0,
     // Version 3 codes slices, which the encoder spreads over the threads. It cuts a picture
     // into at least as many columns as rows of slices, and into two rows of them once it is 2
     // pixels tall: a picture 1 pixel wide has no such cut, so it is one slice of version 1.
     .encoderOptions = "level=3:g=1",
     .oneColumnEncoderOptions = "level=1:g=1"},
    {.format = VideoFormat::Gif,
     .extension = ".gif",
     .muxer = "gif",
     .encoder = "gif",
     .codecName = "GIF",
     .pixelFormat = AV_PIX_FMT_PAL8,
     .passes = 2,
     .maxSide = 65535,
     // A GIF's frame lasts whole hundredths of a second, and browsers play frames shorter than
     // two hundredths as ten.
     .maxFramesPerSecond = 50,
     .rateLimitReason = "its frames last whole hundredths of a second, and players slow down "
                        "frames shorter than two"},
    {.format = VideoFormat::WebP,
     .extension = ".webp",
     .muxer = "webp",
     // Each frame a still WebP, which the muxer writes out as one animation frame (ANMF) as it
     // comes: libwebp's animation encoder (libwebp_anim) would keep every frame of the clip until
     // the end. The same lossy quality (75) as that encoder's default. cr_threshold=1: a 16x16
     // block the same as the one last sent is left transparent, so the frame before shows
     // through (the part of A or B the effect leaves in place), as the animation encoder's
     // sub-frames did, and the file stays about as small.
     .encoder = "libwebp",
     .codecName = "WebP",
     .pixelFormat = AV_PIX_FMT_YUV420P,
     .encoderOptions = "cr_threshold=1",
     // Animated pictures play in a loop, as people expect of them on a page.
     .muxerOptions = "loop=0",
     .mergeRepeatedFrames = true,
     .yuvMatrix = SWS_CS_ITU601,  // as every WebP (VP8) decoder turns it back into RGB
     .maxSide = 16383},           // libwebp's WEBP_MAX_DIMENSION
    {.format = VideoFormat::Apng,
     .extension = ".apng",
     .muxer = "apng",
     .encoder = "apng",
     .codecName = "APNG",
     .pixelFormat = AV_PIX_FMT_RGB24,
     .encoderOptions = "compression_level=1",
     .muxerOptions = "plays=0"},
};

const FormatTraits& traitsOf(VideoFormat format) {
  for (const FormatTraits& traits : Formats) {
    if (traits.format == format) return traits;
  }
  throw std::logic_error("a video format without traits");
}

int encodedSide(const FormatTraits& traits, int side) {
  return traits.evenSides ? (side + 1) & ~1 : side;
}

// The muxer's output, through the caller's descriptor.
#if LIBAVFORMAT_VERSION_MAJOR >= 61
using WrittenBytes = const uint8_t*;
#else
using WrittenBytes = uint8_t*;
#endif
int writeToDescriptor(void* opaque, WrittenBytes data, int size) {
  const int descriptor = *static_cast<const int*>(opaque);
  int done = 0;
  while (done < size) {
    const ssize_t count = write(descriptor, data + done, static_cast<size_t>(size - done));
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return AVERROR(errno);
    if (count == 0) return AVERROR(EIO);
    done += static_cast<int>(count);
  }
  return size;
}

int64_t seekDescriptor(void* opaque, int64_t offset, int whence) {
  const int descriptor = *static_cast<const int*>(opaque);
  if (whence & AVSEEK_SIZE) {
    struct stat status;
    return fstat(descriptor, &status) == 0 ? status.st_size : AVERROR(errno);
  }
  const off_t position = lseek(descriptor, offset, whence & ~AVSEEK_FORCE);
  return position < 0 ? AVERROR(errno) : position;
}

constexpr int OutputBufferBytes = 1 << 16;

// A muxer that reads its own file back (MP4's faststart moves the index to the front) gets the
// same descriptor, read with pread() at a position of its own: the writer's file offset stays
// where the writer left it, and the file is never reopened by name.
struct ReadBack {
  int descriptor;
  int64_t position = 0;
};

int readFromDescriptor(void* opaque, uint8_t* data, int size) {
  auto& reader = *static_cast<ReadBack*>(opaque);
  for (;;) {
    const ssize_t count = pread(reader.descriptor, data, static_cast<size_t>(size),
                                static_cast<off_t>(reader.position));
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return AVERROR(errno);
    if (count == 0) return AVERROR_EOF;
    reader.position += count;
    return static_cast<int>(count);
  }
}

int64_t seekReadBack(void* opaque, int64_t offset, int whence) {
  auto& reader = *static_cast<ReadBack*>(opaque);
  struct stat status;
  if (fstat(reader.descriptor, &status) != 0) return AVERROR(errno);
  switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE:
      return status.st_size;
    case SEEK_SET:
      break;
    case SEEK_CUR:
      offset += reader.position;
      break;
    case SEEK_END:
      offset += status.st_size;
      break;
    default:
      return AVERROR(EINVAL);
  }
  if (offset < 0) return AVERROR(EINVAL);
  reader.position = offset;
  return offset;
}

// AVFormatContext::io_open: only the output itself, for reading; anything else a muxer might
// open by name is refused.
int openReadBack(AVFormatContext* context, AVIOContext** stream, const char* url, int flags,
                 AVDictionary**) {
  if (flags != AVIO_FLAG_READ || context->url == nullptr || std::strcmp(url, context->url) != 0) {
    return AVERROR(EPERM);
  }
  auto* buffer = static_cast<unsigned char*>(av_malloc(OutputBufferBytes));
  auto* reader = new (std::nothrow) ReadBack{*static_cast<const int*>(context->opaque)};
  *stream = buffer == nullptr || reader == nullptr
                ? nullptr
                : avio_alloc_context(buffer, OutputBufferBytes, 0, reader, readFromDescriptor,
                                     nullptr, seekReadBack);
  if (*stream == nullptr) {
    av_free(buffer);
    delete reader;
    return AVERROR(ENOMEM);
  }
  return 0;
}

int closeReadBack(AVFormatContext*, AVIOContext* stream) {
  delete static_cast<ReadBack*>(stream->opaque);
  av_freep(&stream->buffer);
  avio_context_free(&stream);
  return 0;
}

std::string libraryMessage(int error) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(error, text, sizeof text);
  return text;
}

template <class T, void (*Free)(T**)>
struct FreeWith {
  void operator()(T* pointer) const { Free(&pointer); }
};
using FramePointer = std::unique_ptr<AVFrame, FreeWith<AVFrame, av_frame_free>>;
using PacketPointer = std::unique_ptr<AVPacket, FreeWith<AVPacket, av_packet_free>>;
using CodecPointer =
    std::unique_ptr<AVCodecContext, FreeWith<AVCodecContext, avcodec_free_context>>;
using GraphPointer = std::unique_ptr<AVFilterGraph, FreeWith<AVFilterGraph, avfilter_graph_free>>;
struct ScalerDeleter {
  void operator()(SwsContext* context) const { sws_freeContext(context); }
};

}  // namespace

std::optional<VideoFormat> videoFormatForPath(const fs::path& path) {
  std::string extension = path.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const FormatTraits& traits : Formats) {
    if (extension == traits.extension) return traits.format;
  }
  return std::nullopt;
}

int videoFormatPasses(VideoFormat format) { return traitsOf(format).passes; }

void checkVideoFormat(VideoFormat format, int width, int height, FrameRate rate) {
  const FormatTraits& traits = traitsOf(format);
  if (width > traits.maxSide || height > traits.maxSide) {
    throw ToolError(ExitUsage, std::string(traits.codecName) + " frames are at most " +
                                   std::to_string(traits.maxSide) + " pixels either way; the " +
                                   std::to_string(width) + "x" + std::to_string(height) +
                                   " pictures need another format");
  }
  if (rate.numerator > int64_t{traits.maxFramesPerSecond} * rate.denominator) {
    throw ToolError(ExitUsage, "--fps " + frameRateText(rate) + ": a " + traits.extension +
                                   " plays at most " + std::to_string(traits.maxFramesPerSecond) +
                                   " frames a second (" + traits.rateLimitReason +
                                   "); give a lower rate or another format");
  }
  if (rate.numerator > traits.maxRateNumerator || rate.denominator > traits.maxRateDenominator) {
    std::string terms;
    if (traits.maxRateNumerator < NoLimit) {
      terms = "numerator at most " + std::to_string(traits.maxRateNumerator);
    }
    if (traits.maxRateDenominator < NoLimit) {
      terms += (terms.empty() ? "" : " and ") + std::string("denominator at most ") +
               std::to_string(traits.maxRateDenominator);
    }
    throw ToolError(ExitUsage, "--fps " + frameRateText(rate) + ": a " + traits.extension +
                                   " file needs a rate N/D with its " + terms + " (" +
                                   traits.rateLimitReason + ")");
  }
}

std::string videoPaddingNotice(VideoFormat format, int width, int height) {
  const FormatTraits& traits = traitsOf(format);
  const int encodedWidth = encodedSide(traits, width), encodedHeight = encodedSide(traits, height);
  if (encodedWidth == width && encodedHeight == height) return {};
  return std::string(traits.codecName) + " needs even sides: the " + std::to_string(width) + "x" +
         std::to_string(height) + " frames are padded to " + std::to_string(encodedWidth) + "x" +
         std::to_string(encodedHeight) + " by repeating the last column or row";
}

class VideoWriter::State {
 public:
  State(const VideoSink& sink, VideoFormat format, int width, int height, FrameRate rate,
        int threads)
      : file_(sink.name),
        descriptor_(sink.descriptor),
        traits_(traitsOf(format)),
        width_(width),
        height_(height),
        rate_{rate.numerator, rate.denominator},
        timeBase_{rate.denominator, rate.numerator} {
    encodedWidth_ = encodedSide(traits_, width);
    encodedHeight_ = encodedSide(traits_, height);
    openOutput(threads);
    frame_.reset(av_frame_alloc());
    packet_.reset(av_packet_alloc());
    if (!frame_ || !packet_) throw std::bad_alloc();
    if (palettePasses()) {
      openPaletteGraph();
    } else {
      allocateFrame(frame_.get(), encoder_->pix_fmt, encodedWidth_, encodedHeight_);
    }
    if (traits_.pixelFormat == AV_PIX_FMT_YUV420P) openScaler();
  }

  int passes() const { return traits_.passes; }
  bool palettePasses() const { return traits_.passes > 1; }

  void startSecondPass() {
    if (traits_.format != VideoFormat::Gif || pass_ != 0) return;
    check(av_buffersrc_add_frame(graphInput_, nullptr), "cannot finish the palette");
    FramePointer palette(av_frame_alloc());
    if (!palette) throw std::bad_alloc();
    check(av_buffersink_get_frame(graphOutput_, palette.get()), "cannot make the palette");
    openPaletteUseGraph(*palette);
    pass_ = 1;
    nextIndex_ = 0;
  }

  void write(const Image& image) {
    if (image.width != width_ || image.height != height_) {
      throw std::logic_error("a video frame of the wrong size");
    }
    if (palettePasses()) {
      writeThroughGraph(image);
      return;
    }
    if (traits_.mergeRepeatedFrames) {
      // The encoder has no delay: the frame before is held back, and lasts one tick more.
      if (held_ && image.pixels == previous_.pixels) {
        held_->duration += 1;
        ++nextIndex_;
        return;
      }
      previous_ = image;
    }
    check(av_frame_make_writable(frame_.get()), "cannot prepare a frame");
    fillFrame(image);
    frame_->pts = nextIndex_++;
    encode(frame_.get());
  }

  void finish() {
    if (palettePasses()) {
      check(av_buffersrc_add_frame(graphInput_, nullptr), "cannot finish the frames");
      drainGraph();
    }
    encode(nullptr);
    writeHeldPacket();
    outputContext_.headerWritten = false;
    check(av_write_trailer(output_), "cannot complete the file");
    avio_flush(output_->pb);
    check(output_->pb->error, "cannot complete the file");
  }

 private:
  void check(int result, const std::string& what) const {
    if (result < 0) {
      throw ToolError(ExitFailure, "cannot write " + quotedName(file_) + ": " + what + ": " +
                                       libraryMessage(result));
    }
  }

  void openOutput(int threads) {
    check(avformat_alloc_output_context2(&output_, nullptr, traits_.muxer, file_.c_str()),
          "no muxer for the format");
    const AVCodec* codec = avcodec_find_encoder_by_name(traits_.encoder);
    if (codec == nullptr) {
      throw ToolError(ExitFailure, "cannot write " + quotedName(file_) + ": this FFmpeg has no " +
                                       traits_.encoder + " encoder");
    }
    encoder_.reset(avcodec_alloc_context3(codec));
    if (!encoder_) throw std::bad_alloc();
    AVCodecContext& context = *encoder_;
    context.width = encodedWidth_;
    context.height = encodedHeight_;
    context.pix_fmt = traits_.pixelFormat;
    context.time_base = timeBase_;
    context.framerate = rate_;
    context.sample_aspect_ratio = {1, 1};
    context.thread_count =
        traits_.encoderThreads > 0 ? traits_.encoderThreads : std::max(1, threads);
    // No version strings or random numbers in what the encoder writes.
    context.flags |= AV_CODEC_FLAG_BITEXACT;
    if (output_->oformat->flags & AVFMT_GLOBALHEADER) {
      context.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    AVDictionary* encoderOptions = nullptr;
    const char* settings = encodedWidth_ == 1 && *traits_.oneColumnEncoderOptions != '\0'
                               ? traits_.oneColumnEncoderOptions
                               : traits_.encoderOptions;
    check(av_dict_parse_string(&encoderOptions, settings, "=", ":", 0),
          "cannot read the encoder's settings");
    const int opened = avcodec_open2(&context, codec, &encoderOptions);
    av_dict_free(&encoderOptions);
    check(opened, std::string("cannot start the ") + traits_.codecName + " encoder");

    stream_ = avformat_new_stream(output_, nullptr);
    if (stream_ == nullptr) throw std::bad_alloc();
    check(avcodec_parameters_from_context(stream_->codecpar, &context), "cannot set up the stream");
    stream_->time_base = timeBase_;
    stream_->avg_frame_rate = rate_;
    stream_->r_frame_rate = rate_;

    openSink();
    output_->opaque = &descriptor_;
    output_->io_open = openReadBack;
    output_->io_close2 = closeReadBack;
    AVDictionary* muxerOptions = nullptr;
    // The same frames make the same file: no version strings, no random Matroska IDs.
    av_dict_set(&muxerOptions, "fflags", "+bitexact", 0);
    check(av_dict_parse_string(&muxerOptions, traits_.muxerOptions, "=", ":", 0),
          "cannot read the muxer's settings");
    const int header = avformat_write_header(output_, &muxerOptions);
    av_dict_free(&muxerOptions);
    check(header, "cannot write the file's header");
    outputContext_.headerWritten = true;
  }

  // Not avio_open(): it would take the name for a URL.
  void openSink() {
    auto* buffer = static_cast<unsigned char*>(av_malloc(OutputBufferBytes));
    if (buffer == nullptr) throw std::bad_alloc();
    output_->pb = avio_alloc_context(buffer, OutputBufferBytes, 1, &descriptor_, nullptr,
                                     writeToDescriptor, seekDescriptor);
    if (output_->pb == nullptr) {
      av_free(buffer);
      throw std::bad_alloc();
    }
    output_->flags |= AVFMT_FLAG_CUSTOM_IO;
  }

  static void allocateFrame(AVFrame* frame, int pixelFormat, int width, int height) {
    frame->format = pixelFormat;
    frame->width = width;
    frame->height = height;
    if (av_frame_get_buffer(frame, 0) < 0) throw std::bad_alloc();
  }

  void openScaler() {
    scaler_.reset(sws_getContext(encodedWidth_, encodedHeight_, AV_PIX_FMT_RGB24, encodedWidth_,
                                 encodedHeight_, AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr,
                                 nullptr));
    if (!scaler_) throw std::bad_alloc();
    const int* matrix = sws_getCoefficients(traits_.yuvMatrix);
    // Full-range RGB in, video-range YUV out.
    sws_setColorspaceDetails(scaler_.get(), matrix, 1, matrix, 0, 0, 1 << 16, 1 << 16);
    if (encodedWidth_ != width_ || encodedHeight_ != height_) {
      padded_ = Image(encodedWidth_, encodedHeight_);
    }
  }

  // The picture with its last column and row repeated out to the encoded size.
  const Image& padded(const Image& image) {
    if (padded_.width == 0) return image;
    const size_t rowBytes = static_cast<size_t>(width_) * 3;
    const size_t paddedRowBytes = static_cast<size_t>(encodedWidth_) * 3;
    for (int y = 0; y < encodedHeight_; ++y) {
      const uint8_t* source = &image.pixels[std::min(y, height_ - 1) * rowBytes];
      uint8_t* target = &padded_.pixels[y * paddedRowBytes];
      std::memcpy(target, source, rowBytes);
      for (size_t x = rowBytes; x < paddedRowBytes; x += 3) {
        std::memcpy(target + x, source + rowBytes - 3, 3);
      }
    }
    return padded_;
  }

  void fillFrame(const Image& image) {
    AVFrame& frame = *frame_;
    const size_t rowBytes = static_cast<size_t>(width_) * 3;
    switch (frame.format) {
      case AV_PIX_FMT_YUV420P: {
        const Image& source = padded(image);
        const uint8_t* planes[] = {source.pixels.data()};
        const int strides[] = {source.width * 3};
        sws_scale(scaler_.get(), planes, strides, 0, source.height, frame.data, frame.linesize);
        break;
      }
      case AV_PIX_FMT_RGB24:
        for (int y = 0; y < height_; ++y) {
          std::memcpy(frame.data[0] + static_cast<ptrdiff_t>(y) * frame.linesize[0],
                      &image.pixels[y * rowBytes], rowBytes);
        }
        break;
      case AV_PIX_FMT_BGR0:
      case AV_PIX_FMT_RGB32: {  // B, G, R, then 255: opaque where it is alpha
        for (int y = 0; y < height_; ++y) {
          const uint8_t* source = &image.pixels[y * rowBytes];
          uint8_t* target = frame.data[0] + static_cast<ptrdiff_t>(y) * frame.linesize[0];
          for (int x = 0; x < width_; ++x, source += 3, target += 4) {
            target[0] = source[2];
            target[1] = source[1];
            target[2] = source[0];
            target[3] = 255;
          }
        }
        break;
      }
      default:
        throw std::logic_error("a video frame in a format the writer does not fill");
    }
  }

  void encode(const AVFrame* frame) {
    check(avcodec_send_frame(encoder_.get(), frame), "cannot encode a frame");
    for (;;) {
      const int received = avcodec_receive_packet(encoder_.get(), packet_.get());
      if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return;
      check(received, "cannot encode a frame");
      // Every frame lasts one tick of the rate; encoders that leave it open would leave the
      // last frame without a length.
      if (packet_->duration == 0) packet_->duration = 1;
      if (!traits_.mergeRepeatedFrames) {
        writePacket(*packet_);
        continue;
      }
      // Kept back until the next different frame, which ends it, or the end of the clip.
      writeHeldPacket();
      held_.reset(av_packet_clone(packet_.get()));
      av_packet_unref(packet_.get());
      if (!held_) throw std::bad_alloc();
    }
  }

  // The last frame kept back by mergeRepeatedFrames.
  void writeHeldPacket() {
    if (!held_) return;
    writePacket(*held_);
    held_.reset();
  }

  void writePacket(AVPacket& packet) {
    av_packet_rescale_ts(&packet, timeBase_, stream_->time_base);
    packet.stream_index = stream_->index;
    check(av_interleaved_write_frame(output_, &packet), "cannot write a frame");
  }

  // The GIF's palette is made by libavfilter's palettegen from every frame of the clip in the
  // first pass, and applied by paletteuse in the second, so that no more than a frame is held.
  AVFilterContext* addFilter(AVFilterGraph* graph, const char* filter, const char* name,
                             const std::string& arguments) {
    AVFilterContext* context = nullptr;
    check(avfilter_graph_create_filter(&context, avfilter_get_by_name(filter), name,
                                       arguments.empty() ? nullptr : arguments.c_str(), nullptr,
                                       graph),
          std::string("cannot set up the ") + filter + " filter");
    return context;
  }

  std::string sourceArguments(int width, int height, int pixelFormat) const {
    return "video_size=" + std::to_string(width) + "x" + std::to_string(height) +
           ":pix_fmt=" + std::to_string(pixelFormat) +
           ":time_base=" + std::to_string(timeBase_.num) + "/" + std::to_string(timeBase_.den) +
           ":pixel_aspect=1/1";
  }

  void linkAndConfigure(AVFilterGraph* graph, const char* description,
                        std::vector<std::pair<const char*, AVFilterContext*>> sources,
                        AVFilterContext* sink) {
    AVFilterInOut* outputs = nullptr;
    for (auto it = sources.rbegin(); it != sources.rend(); ++it) {
      AVFilterInOut* entry = avfilter_inout_alloc();
      if (entry == nullptr) throw std::bad_alloc();
      entry->name = av_strdup(it->first);
      entry->filter_ctx = it->second;
      entry->pad_idx = 0;
      entry->next = outputs;
      outputs = entry;
    }
    AVFilterInOut* inputs = avfilter_inout_alloc();
    if (inputs == nullptr) throw std::bad_alloc();
    inputs->name = av_strdup("out");
    inputs->filter_ctx = sink;
    inputs->pad_idx = 0;
    inputs->next = nullptr;
    const int parsed = avfilter_graph_parse_ptr(graph, description, &inputs, &outputs, nullptr);
    avfilter_inout_free(&inputs);
    avfilter_inout_free(&outputs);
    check(parsed, "cannot set up the palette filters");
    check(avfilter_graph_config(graph, nullptr), "cannot set up the palette filters");
  }

  void openPaletteGraph() {
    graph_.reset(avfilter_graph_alloc());
    if (!graph_) throw std::bad_alloc();
    graphInput_ =
        addFilter(graph_.get(), "buffer", "in", sourceArguments(width_, height_, AV_PIX_FMT_RGB24));
    graphOutput_ = addFilter(graph_.get(), "buffersink", "out", "");
    linkAndConfigure(graph_.get(), "[in]palettegen=stats_mode=full[out]", {{"in", graphInput_}},
                     graphOutput_);
    allocateFrame(frame_.get(), AV_PIX_FMT_RGB24, width_, height_);
  }

  void openPaletteUseGraph(const AVFrame& palette) {
    graph_.reset(avfilter_graph_alloc());
    if (!graph_) throw std::bad_alloc();
    graphInput_ =
        addFilter(graph_.get(), "buffer", "in", sourceArguments(width_, height_, AV_PIX_FMT_RGB24));
    AVFilterContext* paletteInput =
        addFilter(graph_.get(), "buffer", "palette",
                  sourceArguments(palette.width, palette.height, palette.format));
    graphOutput_ = addFilter(graph_.get(), "buffersink", "out", "");
    linkAndConfigure(graph_.get(), "[in][palette]paletteuse=dither=sierra2_4a[out]",
                     {{"in", graphInput_}, {"palette", paletteInput}}, graphOutput_);
    FramePointer copy(av_frame_clone(&palette));
    if (!copy) throw std::bad_alloc();
    copy->pts = 0;
    check(av_buffersrc_add_frame(paletteInput, copy.get()), "cannot use the palette");
    check(av_buffersrc_add_frame(paletteInput, nullptr), "cannot use the palette");
  }

  void writeThroughGraph(const Image& image) {
    check(av_frame_make_writable(frame_.get()), "cannot prepare a frame");
    fillFrame(image);
    frame_->pts = nextIndex_++;
    // KEEP_REF: the frame's buffer is used again for the next picture. PUSH: filtered now, so
    // that palettegen takes each frame into its counts as it comes; without it every frame of
    // the first pass would wait in the graph, a copy each, until the palette is asked for.
    check(av_buffersrc_add_frame_flags(graphInput_, frame_.get(),
                                       AV_BUFFERSRC_FLAG_KEEP_REF | AV_BUFFERSRC_FLAG_PUSH),
          "cannot filter a frame");
    if (pass_ == 1) drainGraph();
  }

  void drainGraph() {
    FramePointer filtered(av_frame_alloc());
    if (!filtered) throw std::bad_alloc();
    for (;;) {
      const int result = av_buffersink_get_frame(graphOutput_, filtered.get());
      if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return;
      check(result, "cannot filter a frame");
      encode(filtered.get());
      av_frame_unref(filtered.get());
    }
  }

  fs::path file_;  // for messages
  int descriptor_;
  const FormatTraits& traits_;
  int width_, height_;
  int encodedWidth_ = 0, encodedHeight_ = 0;
  AVRational rate_, timeBase_;
  // A member of its own, so that a constructor that fails half-way still frees it.
  struct OutputContext {
    AVFormatContext* context = nullptr;
    bool headerWritten = false;
    ~OutputContext() {
      if (context == nullptr) return;
      // A file given up half-way still gets its trailer, into the temporary file that goes:
      // some muxers free what they hold only there (GIF's last frame).
      if (headerWritten) av_write_trailer(context);
      if (context->pb) {
        av_freep(&context->pb->buffer);  // the muxer may have replaced the one given
        avio_context_free(&context->pb);
      }
      avformat_free_context(context);
    }
  } outputContext_;
  AVFormatContext*& output_ = outputContext_.context;
  AVStream* stream_ = nullptr;
  CodecPointer encoder_;
  FramePointer frame_;
  PacketPointer packet_;
  PacketPointer held_;
  Image previous_;  // the picture held_ was encoded from
  std::unique_ptr<SwsContext, ScalerDeleter> scaler_;
  Image padded_;
  GraphPointer graph_;
  AVFilterContext* graphInput_ = nullptr;
  AVFilterContext* graphOutput_ = nullptr;
  int pass_ = 0;
  int64_t nextIndex_ = 0;
};

void quietVideoLibraries() { av_log_set_level(AV_LOG_QUIET); }

VideoWriter::VideoWriter(const VideoSink& sink, VideoFormat format, int width, int height,
                         FrameRate rate, int threads)
    : state_(std::make_unique<State>(sink, format, width, height, rate, threads)) {}
VideoWriter::~VideoWriter() = default;
int VideoWriter::passes() const { return state_->passes(); }
void VideoWriter::startSecondPass() { state_->startSecondPass(); }
void VideoWriter::write(const Image& frame) { state_->write(frame); }
void VideoWriter::finish() { state_->finish(); }

}  // namespace ds::preview
