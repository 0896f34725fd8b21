// A host without the multithread suite: the door draws every render on the caller's thread, the
// whole frame as ever. A process of its own, since the door fetches its suites once.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/ofx/ofx_test_host.h"
#include "tests/ofx/ofx_test_images.h"

namespace ds::test {
namespace {

OfxHost& host() {
  static OfxHost& loaded = []() -> OfxHost& {
    useTheBuiltBundle();
    offerNoMultiThreadSuite();
    return OfxHost::get();
  }();
  return loaded;
}

TEST(OfxWithoutThreads, RendersTheWholeFrameOnTheCallersThread) {
  ASSERT_NO_THROW(host());
  // Large enough for 16 bands where the suite is offered.
  const ofx::RectI bounds{-13, 7, -13 + 368, 7 + 360};
  OfxInstance instance(ofx::ImageEffectContextTransition);
  for (const OfxPixelFormat format :
       {OfxPixelFormat{ofx::BitDepthByte, ofx::ImageComponentRgba},
        OfxPixelFormat{ofx::BitDepthFloat, ofx::ImageComponentRgba}}) {
    SCOPED_TRACE(format.depth);
    OfxTestImage from(bounds, format, OfxRowLayout::Padded, 31);
    OfxTestImage to(bounds, format, OfxRowLayout::Falling, 32);
    OfxTestImage output(bounds, format, OfxRowLayout::FencedEnd, 33);
    const OfxSettings settings{0.6, 1, true};
    instance.param(ofx::TransitionParamName).setDouble(settings.progress);
    instance.param("corner").setInt(settings.corner);
    instance.param("reverse").setInt(1);
    instance.setImage(ofx::TransitionSourceFromClipName, from.handed());
    instance.setImage(ofx::TransitionSourceToClipName, to.handed());
    instance.setImage(ofx::OutputClipName, output.handed());
    const std::vector<uint8_t> before = output.bytes();
    offerThreads({.cpus = 16});
    forgetThreadCountsAsked();
    ASSERT_EQ(instance.render({.time = 1.0, .window = bounds}), ofx::StatOK);
    EXPECT_EQ(largestThreadCountAsked(), 0u);
    EXPECT_EQ(
        firstOfxDifference(output, output.bytes(),
                           expectedOfxOutput(output, before, referenceOfxFrame(from, to, settings),
                                             bounds, bounds),
                           bounds),
        "");
  }
}

}  // namespace
}  // namespace ds::test
