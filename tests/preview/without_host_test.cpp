// Built without a host library, the masked path answers -1: a bordered frame cannot be drawn,
// and the tool must say so, in one line, and leave nothing behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/preview/preview_test_support.h"

namespace ds::preview {
namespace {

TEST(PreviewWithoutHost, ReportsTheFailedBorderAndWritesNothing) {
  test::ScratchFolder folder;
  const test::ToolRun result = test::runTool(
      {"--size", "32x24", "--frames", "5", "--border", "3", "-o", "out/borders"}, folder.path());
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.standardError,
            "diagonal-stretch-preview: the effect could not render the frame at progress 0.25 "
            "(it answered -1; a border goes through the host compositor, which failed or is "
            "missing); nothing was written\n");
  EXPECT_EQ(result.standardOutput, "");
  // Not even the folders it made for the run, nor a temporary file.
  EXPECT_EQ(test::folderEntries(folder.path()), std::vector<std::string>{});
}

// The end points are plain copies that never reach the host compositor.
TEST(PreviewWithoutHost, EndPointsWithABorderStillRender) {
  test::ScratchFolder folder;
  const test::ToolRun result = test::runTool(
      {"--size", "32x24", "--at", "0", "--at", "1", "--border", "3", "-o", "out"}, folder.path());
  EXPECT_EQ(result.exitStatus, 0) << result.standardError;
  EXPECT_EQ(result.standardOutput, "out/frame-at-0.png\nout/frame-at-1.png\n");
}

}  // namespace
}  // namespace ds::preview
