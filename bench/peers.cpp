#include "bench/peers.h"

#if DS_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif
#if DS_HAVE_SWSCALE
extern "C" {
#include <libswscale/swscale.h>
}
#endif

namespace ds::bench {

bool openCvBuiltIn() { return DS_HAVE_OPENCV != 0; }
bool swscaleBuiltIn() { return DS_HAVE_SWSCALE != 0; }

#if DS_HAVE_OPENCV
namespace {

// cv::resize INTER_NEAREST on 8UC3 or 8UC4, one thread. It samples floor(j * source / destination)
// in double precision, which is not always the truncated 8-bit step: close, not identical.
class OpenCvScaler final : public PeerScaler {
 public:
  explicit OpenCvScaler(const ScaleJob& job)
      : source_(static_cast<int>(job.sourceHeight), static_cast<int>(job.sourceWidth),
                CV_8UC(static_cast<int>(job.bytesPerPixel)), const_cast<uint8_t*>(job.source),
                job.rowPitch),
        destination_(job.destinationHeight, job.destinationWidth,
                     CV_8UC(static_cast<int>(job.bytesPerPixel)), job.destination, job.rowPitch) {
    cv::setNumThreads(1);
  }
  void scale() override {
    cv::resize(source_, destination_, destination_.size(), 0, 0, cv::INTER_NEAREST);
  }

 private:
  cv::Mat source_, destination_;
};

}  // namespace

std::unique_ptr<PeerScaler> makeOpenCvScaler(const ScaleJob& job) {
  return std::make_unique<OpenCvScaler>(job);
}
#else
std::unique_ptr<PeerScaler> makeOpenCvScaler(const ScaleJob&) { return nullptr; }
#endif

#if DS_HAVE_SWSCALE
namespace {

// SWS_POINT alone converts BGR24 through subsampled chroma and changes pixels; with both
// full-chroma flags every output pixel is an exact copy of a source pixel. No flag makes it
// sample the stepping rule's positions: it samples pixel centres (1920 -> 1343 takes columns
// 0, 2, 3, 5, where the rule takes 0, 1, 2, 4), so its output differs in position, not colour.
constexpr int ExactPointFlags = SWS_POINT | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP;

class SwscaleScaler final : public PeerScaler {
 public:
  explicit SwscaleScaler(const ScaleJob& job) : job_(job) {
    const AVPixelFormat format = job.bytesPerPixel == 3 ? AV_PIX_FMT_BGR24 : AV_PIX_FMT_RGBA;
    context_ = sws_getContext(static_cast<int>(job.sourceWidth), static_cast<int>(job.sourceHeight),
                              format, job.destinationWidth, job.destinationHeight, format,
                              ExactPointFlags, nullptr, nullptr, nullptr);
  }
  ~SwscaleScaler() override { sws_freeContext(context_); }
  bool ready() const { return context_ != nullptr; }
  void scale() override {
    const uint8_t* sourcePlanes[1] = {job_.source};
    uint8_t* destinationPlanes[1] = {job_.destination};
    const int strides[1] = {static_cast<int>(job_.rowPitch)};
    sws_scale(context_, sourcePlanes, strides, 0, static_cast<int>(job_.sourceHeight),
              destinationPlanes, strides);
  }

 private:
  ScaleJob job_;
  SwsContext* context_ = nullptr;
};

}  // namespace

std::unique_ptr<PeerScaler> makeSwscaleScaler(const ScaleJob& job) {
  auto scaler = std::make_unique<SwscaleScaler>(job);
  if (!scaler->ready()) return nullptr;
  return scaler;
}
#else
std::unique_ptr<PeerScaler> makeSwscaleScaler(const ScaleJob&) { return nullptr; }
#endif

}  // namespace ds::bench
