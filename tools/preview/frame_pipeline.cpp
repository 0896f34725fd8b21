#include "tools/preview/frame_pipeline.h"

#include <thread>

#include "tools/preview/tool_error.h"

namespace ds::preview {

int defaultThreadCount() {
  const unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : static_cast<int>(cores);
}

void renderJob(const Frame& a, const Frame& b, const FrameJob& job, Frame& output) {
  if (renderPreviewFrame(a, b, job.settings, job.progress, output) == 1) return;
  std::string message = "the effect could not render the frame at progress " +
                        progressLabel(job.progress) + " (it answered -1";
  if (job.settings.usesHostCompositor()) {
    message += "; a border goes through the host compositor, which failed or is missing";
  }
  throw ToolError(ExitFailure, message + "); nothing was written");
}

}  // namespace ds::preview
