#include "tools/preview/output_plan.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "tools/preview/preview_render.h"
#include "tools/preview/tool_error.h"

namespace ds::preview {
namespace {

TEST(VideoTiming, FramesComeFromFramesOrDurationAndHoldsAtTheRate) {
  struct Case {
    FrameRate rate;
    int frames;
    std::optional<double> duration;
    double hold;
    int transitionFrames, holdBeforeFrames, holdAfterFrames;
  };
  const Case cases[] = {
      {{25, 1}, 0, std::nullopt, 0, 50, 0, 0},  // the default length
      // 12.5 frames of hold at each end: 25 in all, the odd one to B, and the clip is its
      // 3 seconds' 75 frames.
      {{25, 1}, 0, 2.0, 0.5, 50, 12, 13},
      {{25, 1}, 0, 4.0, 0.5, 100, 12, 13},
      {{25, 1}, 12, std::nullopt, 1, 12, 25, 25},
      {{30000, 1001}, 0, 1.0, 0, 30, 0, 0},
      {{30000, 1001}, 0, 1.0, 0.25, 30, 7, 8},  // 2 x 7.49 frames of hold: 15
      {{25, 1}, 0, 0.02, 0.01, 2, 0, 1},        // halves up, as the duration's
      {{25, 1}, 0, 0.0, 0, 2, 0, 0},            // never fewer than the two end points
  };
  for (const Case& c : cases) {
    const VideoTiming timing = planVideoTiming(c.rate, c.frames, c.duration, c.hold);
    const std::string label = std::to_string(c.frames) + " " + std::to_string(c.hold);
    EXPECT_EQ(timing.transitionFrames, c.transitionFrames) << label;
    EXPECT_EQ(timing.holdBeforeFrames, c.holdBeforeFrames) << label;
    EXPECT_EQ(timing.holdAfterFrames, c.holdAfterFrames) << label;
  }
  EXPECT_THROW(planVideoTiming({25, 1}, 10, 2.0, 0), ToolError);
  EXPECT_THROW(planVideoTiming({240, 1}, 0, 3600.0, 0), ToolError);
}

TEST(VideoTiming, HoldsShowTheEndsAndTheStepsMatchTheNumberedFrames) {
  const VideoTiming timing = planVideoTiming({25, 1}, 5, std::nullopt, 0.08);  // 2 still frames
  ASSERT_EQ(timing.totalFrames(), 9);
  const std::vector<float> steps = evenProgressSteps(5);
  const float expected[] = {0, 0, steps[0], steps[1], steps[2], steps[3], steps[4], 1, 1};
  for (int i = 0; i < timing.totalFrames(); ++i) {
    EXPECT_EQ(timing.progressOfFrame(i), expected[i]) << "frame " << i;
  }
  EXPECT_DOUBLE_EQ(timing.durationSeconds(), 9 / 25.0);

  // One frame of A, two of B.
  const VideoTiming uneven = planVideoTiming({25, 1}, 3, std::nullopt, 0.06);
  ASSERT_EQ(uneven.totalFrames(), 6);
  const float unevenExpected[] = {0, 0, 0.5f, 1, 1, 1};
  for (int i = 0; i < uneven.totalFrames(); ++i) {
    EXPECT_EQ(uneven.progressOfFrame(i), unevenExpected[i]) << "frame " << i;
  }
}

}  // namespace
}  // namespace ds::preview
