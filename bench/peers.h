// Other libraries' nearest-neighbour scalers on the same pictures, for comparison only. Each is
// an optional dependency of the benchmarks; the plug-in never links them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace ds::bench {

struct ScaleJob {
  const uint8_t* source;
  uint32_t sourceWidth, sourceHeight;
  uint8_t* destination;
  int32_t destinationWidth, destinationHeight;
  uint32_t bytesPerPixel;  // 3 or 4
  size_t rowPitch;         // bytes, both pictures
};

class PeerScaler {
 public:
  virtual ~PeerScaler() = default;
  virtual void scale() = 0;
};

// Whether the peer was found at build time; the factories answer null when it was not.
bool openCvBuiltIn();
bool swscaleBuiltIn();
std::unique_ptr<PeerScaler> makeOpenCvScaler(const ScaleJob& job);
std::unique_ptr<PeerScaler> makeSwscaleScaler(const ScaleJob& job);

}  // namespace ds::bench
