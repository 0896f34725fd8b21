/*
 * Decodes written files back into packed RGB pictures with their sizes, rates and durations, for
 * tests to compare. Videos and PNG files take one path: open the container, pick its video stream,
 * feed packets to the decoder, drain it, and convert each frame. Animated WebP takes another path,
 * through libwebp, which draws whole canvases. Failures on either path become exceptions.
 */
#include "tests/preview/video_decoding.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}
#include <webp/demux.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

namespace ds::preview::test {
namespace fs = std::filesystem;
namespace {

// FFmpeg reports errors as negative numbers; zero and above pass, which lets a stream index be
// checked the same way.
void check(int result, const std::string& what) {
  if (result < 0) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(result, text, sizeof text);
    throw std::runtime_error(what + ": " + text);
  }
}

// Owns every FFmpeg object of one decoding, so an exception at any step frees what was made so
// far. The free functions accept pointers that are still null.
struct Input {
  AVFormatContext* format = nullptr;
  AVCodecContext* decoder = nullptr;
  SwsContext* scaler = nullptr;
  AVFrame* frame = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  ~Input() {
    sws_freeContext(scaler);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&decoder);
    avformat_close_input(&format);
  }
};

Image toRgb(Input& input, const AVFrame& frame) {
  const auto format = static_cast<AVPixelFormat>(frame.format);
  // Gives the same scaler back while size and format stay the same, and otherwise frees it and
  // makes a new one, so the result has to replace the stored pointer.
  input.scaler = sws_getCachedContext(input.scaler, frame.width, frame.height, format, frame.width,
                                      frame.height, AV_PIX_FMT_RGB24,
                                      SWS_BICUBIC | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
  if (input.scaler == nullptr) throw std::runtime_error("no conversion to RGB");
  const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
  const uint64_t flags = av_pix_fmt_desc_get(format)->flags;
  // RGB and palette formats carry no YUV matrix, so the colour details below are set only for the
  // rest.
  const bool yuv = (flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL)) == 0;
  // Source range 0 is limited video levels and target range 1 is full 0 to 255. Brightness stays
  // at 0; 1 << 16 is 1.0 in fixed point for contrast and saturation.
  if (yuv) sws_setColorspaceDetails(input.scaler, bt709, 0, bt709, 1, 0, 1 << 16, 1 << 16);
  Image image(frame.width, frame.height);
  uint8_t* planes[] = {image.pixels.data(), nullptr, nullptr, nullptr};
  const int strides[] = {frame.width * 3, 0, 0, 0};
  sws_scale(input.scaler, frame.data, frame.linesize, 0, frame.height, planes, strides);
  return image;
}

// One packet may yield no frame or several, so this takes frames until the decoder wants more
// input (EAGAIN) or is drained (EOF).
void receiveFrames(Input& input, DecodedVideo& video) {
  for (;;) {
    const int received = avcodec_receive_frame(input.decoder, input.frame);
    if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return;
    check(received, "decoding a frame");
    video.frames.push_back(toRgb(input, *input.frame));
    av_frame_unref(input.frame);
  }
}

}  // namespace

DecodedVideo decodeVideo(const fs::path& path) {
  av_log_set_level(AV_LOG_ERROR);
  Input input;
  check(avformat_open_input(&input.format, path.c_str(), nullptr, nullptr),
        "opening " + path.string());
  check(avformat_find_stream_info(input.format, nullptr), "reading the streams");
  const AVCodec* codec = nullptr;
  const int index = av_find_best_stream(input.format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
  check(index, "finding the video stream");
  const AVStream* stream = input.format->streams[index];
  input.decoder = avcodec_alloc_context3(codec);
  check(avcodec_parameters_to_context(input.decoder, stream->codecpar), "setting up the decoder");
  check(avcodec_open2(input.decoder, codec, nullptr), "opening the decoder");

  DecodedVideo video;
  video.container = input.format->iformat->name;
  video.codec = codec->name;
  video.width = stream->codecpar->width;
  video.height = stream->codecpar->height;
  video.framesPerSecond = av_q2d(stream->avg_frame_rate);
  video.durationSeconds =
      input.format->duration != AV_NOPTS_VALUE ? double(input.format->duration) / AV_TIME_BASE : 0;
  // Sums packet lengths in the stream's time base: 12 packets of one tick at 1/25 s would make
  // 0.48 s.
  int64_t packetTicks = 0;
  while (av_read_frame(input.format, input.packet) >= 0) {
    if (input.packet->stream_index == index) {
      packetTicks += input.packet->duration;
      check(avcodec_send_packet(input.decoder, input.packet), "decoding a packet");
      receiveFrames(input, video);
    }
    av_packet_unref(input.packet);
  }
  // A null packet marks the end of input; without it, frames the decoder still holds back for
  // reordering would be lost.
  check(avcodec_send_packet(input.decoder, nullptr), "flushing the decoder");
  receiveFrames(input, video);
  // Some containers (APNG) state no duration; their frames' lengths add up to it.
  if (video.durationSeconds <= 0)
    video.durationSeconds = double(packetTicks) * av_q2d(stream->time_base);
  return video;
}

Image decodePngFile(const fs::path& path) {
  DecodedVideo decoded = decodeVideo(path);
  // The decoder's name tells a still PNG from an animated one, which FFmpeg decodes as "apng".
  if (decoded.codec != "png" || decoded.frames.size() != 1) {
    throw std::runtime_error(path.string() + " is not one PNG picture");
  }
  return std::move(decoded.frames.front());
}

DecodedAnimation decodeAnimatedWebP(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(file), {}};
  // This only points into the bytes, which are declared before the decoder and so outlive it.
  const WebPData data{reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
  WebPAnimDecoderOptions options;
  if (!WebPAnimDecoderOptionsInit(&options)) throw std::runtime_error("libwebp's version differs");
  options.color_mode = MODE_RGBA;
  const std::unique_ptr<WebPAnimDecoder, void (*)(WebPAnimDecoder*)> decoder(
      WebPAnimDecoderNew(&data, &options), WebPAnimDecoderDelete);
  if (!decoder) throw std::runtime_error(path.string() + ": libwebp does not read it");
  WebPAnimInfo info;
  if (!WebPAnimDecoderGetInfo(decoder.get(), &info)) throw std::runtime_error("no animation info");
  DecodedAnimation animation;
  animation.width = static_cast<int>(info.canvas_width);
  animation.height = static_cast<int>(info.canvas_height);
  animation.loopCount = static_cast<int>(info.loop_count);
  int shownUntil = 0;
  while (WebPAnimDecoderHasMoreFrames(decoder.get())) {
    // The canvas belongs to the decoder and is reused by the next call, so its pixels are copied
    // out at once.
    uint8_t* canvas = nullptr;
    int endMilliseconds = 0;
    if (!WebPAnimDecoderGetNext(decoder.get(), &canvas, &endMilliseconds)) {
      throw std::runtime_error(path.string() + ": a frame does not decode");
    }
    Image frame(animation.width, animation.height);
    // Copies three of every four bytes, leaving the alpha out.
    for (size_t i = 0; i < frame.pixels.size() / 3; ++i) {
      std::memcpy(&frame.pixels[i * 3], canvas + i * 4, 3);
    }
    animation.frames.push_back(std::move(frame));
    // libwebp gives the time at which a frame ends, counted from the start: ends at 240 and 280 ms
    // make lengths of 240 and 40.
    animation.frameMilliseconds.push_back(endMilliseconds - shownUntil);
    shownUntil = endMilliseconds;
  }
  return animation;
}

}  // namespace ds::preview::test
