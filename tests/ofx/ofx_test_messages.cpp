// The message suite: what the plug-in says is recorded for the tests.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "tests/ofx/ofx_test_suites.h"

namespace ds::test {

using namespace ofx_host;

namespace {

// ---- Message suite: recorded for the tests ------------------------------------------------------

// Apart from the host, so that a message sent while the host is being set up is kept too.
class MessageLog {
 public:
  void add(OfxMessage message) {
    const std::lock_guard lock(mutex_);
    messages_.push_back(std::move(message));
  }
  std::vector<OfxMessage> all() const {
    const std::lock_guard lock(mutex_);
    return messages_;
  }
  void clear() {
    const std::lock_guard lock(mutex_);
    messages_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<OfxMessage> messages_;
};

MessageLog& messageLog() {
  static MessageLog log;
  return log;
}

Status message(void*, const char* type, const char* id, const char* format, ...) {
  if (type == nullptr || format == nullptr) return ofx::StatErrBadHandle;
  va_list arguments;
  va_start(arguments, format);
  va_list measuring;
  va_copy(measuring, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, measuring);
  va_end(measuring);
  std::string text(static_cast<size_t>(std::max(length, 0)) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, arguments);
  va_end(arguments);
  text.resize(static_cast<size_t>(std::max(length, 0)));
  messageLog().add({type, id != nullptr ? id : "", text});
  return ofx::StatOK;
}

}  // namespace

const ofx::MessageSuiteV1 ofx_host::MessageSuite = {message};

std::vector<OfxMessage> ofx_host::recordedMessages() { return messageLog().all(); }

void ofx_host::clearRecordedMessages() { messageLog().clear(); }

}  // namespace ds::test
