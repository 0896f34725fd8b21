// Ratios, never absolute times (this machine has no GPU; llvmpipe draws on the processor): the
// OBS door's frame against OBS's own slide transition in the same host and frame size, and the
// CPU side of a frame (the core's plan and tables) against the whole render call.
//   DISPLAY=:N ds_obs_bench [FRAMES]
// OBS's slide comes from Debian's obs-plugins (installed with obs-studio).
#include <obs.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "obs/transition_frame.h"
#include "tests/obs/obs_test_host.h"

namespace {

using Clock = std::chrono::steady_clock;
using ds::test::obs::ObsTestHost;

// The least time of `rounds` rounds of `frames` renders, per frame.
double secondsPerFrame(ObsTestHost& host, obs_source_t* transition, uint32_t width, uint32_t height,
                       int frames, int rounds) {
  double least = 1e9;
  for (int round = 0; round < rounds; ++round) {
    const auto start = Clock::now();
    host.renderRepeatedly(transition, width, height, frames);
    least = std::min(least, std::chrono::duration<double>(Clock::now() - start).count() / frames);
  }
  return least;
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::atoi(argv[1]) : 20;
  ObsTestHost& host = ObsTestHost::instance();
  if (!host.openOtherModule("/usr/lib/x86_64-linux-gnu/obs-plugins/obs-transitions.so",
                            "/usr/share/obs/obs-plugins/obs-transitions")) {
    std::fprintf(stderr, "OBS's own transitions are missing (apt-get install obs-plugins)\n");
    return 1;
  }
  const struct {
    uint32_t width;
    uint32_t height;
  } sizes[] = {{1920, 1080}, {3840, 2160}};
  std::printf("| frame | door / slide | door / one source drawn | CPU plan / door's render |\n");
  std::printf("|---|---|---|---|\n");
  for (const auto& size : sizes) {
    const auto a = ds::test::obs::noisePicture(size.width, size.height, 1);
    const auto b = ds::test::obs::noisePicture(size.width, size.height, 2);
    obs_source_t* sourceA = host.createPictureSource(a);
    obs_source_t* sourceB = host.createPictureSource(b);
    obs_source_t* door = host.createTransition(ds::test::obs::TransitionId, "{}");
    obs_source_t* slide = host.createTransition("slide_transition", "{}");
    double seconds[2];
    obs_source_t* transitions[] = {door, slide};
    for (int i = 0; i < 2; ++i) {
      host.startManual(transitions[i], sourceA, sourceB);
      host.renderAt(transitions[i], 0.4f, size.width, size.height);
      seconds[i] = secondsPerFrame(host, transitions[i], size.width, size.height, frames, 3);
    }
    // One picture drawn and read back alone: what any frame costs in this host.
    const double plain = secondsPerFrame(host, sourceA, size.width, size.height, frames, 3);

    ds::obs::FrameTables tables;
    constexpr int Plans = 2000;
    double planSeconds = 1e9;
    for (int round = 0; round < 3; ++round) {
      const auto start = Clock::now();
      for (int i = 0; i < Plans; ++i) {
        ds::obs::planFrame({}, size.width, size.height, 0.4f + i * 1e-5f, tables);
      }
      planSeconds = std::min(planSeconds,
                             std::chrono::duration<double>(Clock::now() - start).count() / Plans);
    }
    std::printf("| %ux%u | %.2f | %.2f | %.1e |\n", size.width, size.height,
                seconds[0] / seconds[1], seconds[0] / plain, planSeconds / seconds[0]);
    for (obs_source_t* source : {door, slide, sourceA, sourceB}) obs_source_release(source);
  }
  return 0;
}
