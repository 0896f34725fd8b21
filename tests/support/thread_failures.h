// Failures seen on threads other than the test's: GoogleTest's assertions belong to the thread
// that runs the test, so worker threads record what went wrong here and the test asserts none()
// once they have joined. Only the first failure is kept in full; the rest are counted.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <string>

namespace ds::test {

class ThreadFailures {
 public:
  void add(const std::string& what) {
    const std::lock_guard lock(mutex_);
    if (count_++ == 0) first_ = what;
  }
  ::testing::AssertionResult none() const {
    const std::lock_guard lock(mutex_);
    if (count_ == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << count_ << " failures, the first: " << first_;
  }

 private:
  mutable std::mutex mutex_;
  int count_ = 0;
  std::string first_;
};

}  // namespace ds::test
