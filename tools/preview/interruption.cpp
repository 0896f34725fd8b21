/*
 * Turns a stop signal into an exit with the run's leftovers removed. The handler records the
 * signal and posts a semaphore; the run sees the record through check() and unwinds, while the
 * watch() thread wakes, waits out the grace period and steps in if the process is still there. The
 * registered cleanups and the final-stage flag share one mutex, which settles whether the run
 * finishes or the watchdog ends it.
 */
#include "tools/preview/interruption.h"

#include <semaphore.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <list>
#include <thread>

#include "tools/preview/tool_error.h"

namespace ds::preview {
namespace {

constexpr int HandledSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGXFSZ};

std::atomic<int> requestedSignal{0};
sem_t signalArrived;

// Never destroyed: the watchdog may still reach for them while static objects are torn down.
struct Registry {
  // Recursive, so that a thread already holding lock() can call enterFinalStage() or create and
  // destroy an InterruptCleanup, each of which locks again.
  std::recursive_mutex lock;
  std::list<std::function<void()>*> cleanups;
  bool finalStage = false;
  std::string messagePrefix;
};
Registry& registry() {
  static Registry* const instance = new Registry;
  return *instance;
}

extern "C" void onStopSignal(int signal) {
  int none = 0;
  // The first signal names the stop; sem_post is one of the few calls a handler may make.
  requestedSignal.compare_exchange_strong(none, signal);
  sem_post(&signalArrived);
}

void writeAll(const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t count = write(STDERR_FILENO, text.data() + done, text.size() - done);
    if (count <= 0) return;
    done += static_cast<size_t>(count);
  }
}

void watch() {
  // sem_wait() also fails when a signal handler interrupts it; going round again keeps that from
  // counting as a stop.
  while (sem_wait(&signalArrived) != 0) {
  }
  std::this_thread::sleep_for(InterruptGracePeriod);
  Registry& state = registry();
  // Held until _exit(), so the run can neither unregister a cleanup while it is being called nor
  // enter the final stage after the test below.
  const std::lock_guard hold(state.lock);
  if (state.finalStage) return;
  for (std::function<void()>* cleanup : state.cleanups) (*cleanup)();
  const int signal = requestedSignal.load();
  writeAll(state.messagePrefix + interruptedMessage(signal) + "\n");
  // _exit() skips static destructors and atexit handlers, which would otherwise run while the main
  // thread is still working. SIGINT, signal 2, gives 130.
  _exit(ExitSignalBase + signal);
}

}  // namespace

void installInterruptHandlers(const std::string& messagePrefix) {
  registry().messagePrefix = messagePrefix;
  // The semaphore has to exist before a handler can post to it. A post made before the thread
  // waits is kept in the count.
  sem_init(&signalArrived, 0, 0);
  struct sigaction action {};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  for (const int signal : HandledSignals) sigaction(signal, &action, nullptr);
  std::thread(watch).detach();
}

bool interruptRequested() { return requestedSignal.load(std::memory_order_relaxed) != 0; }

int interruptSignal() { return requestedSignal.load(); }

std::string interruptedMessage(int signal) {
  switch (signal) {
    case SIGINT:
      return "interrupted; nothing was written";
    case SIGXFSZ:
      return "stopped by SIGXFSZ, a file reached the size limit (ulimit -f); nothing was written";
    default:
      return std::string("stopped by SIG") + sigabbrev_np(signal) + "; nothing was written";
  }
}

namespace {

class SignalInterruption final : public Interruption {
 public:
  void check() const override {
    const int signal = interruptSignal();
    if (signal != 0) throw ToolError(ExitSignalBase + signal, interruptedMessage(signal));
  }
  std::unique_lock<std::recursive_mutex> lock() const override {
    return std::unique_lock(registry().lock);
  }
  bool enterFinalStage() const override {
    const auto hold = lock();
    if (interruptRequested()) return false;
    registry().finalStage = true;
    return true;
  }
};

}  // namespace

const Interruption& signalInterruption() {
  static const SignalInterruption interruption;
  return interruption;
}

InterruptCleanup::InterruptCleanup(std::function<void()> cleanup)
    : cleanup_(new std::function<void()>(std::move(cleanup))) {
  const auto hold = signalInterruption().lock();
  // Newest first: files go before the folders that hold them.
  registry().cleanups.push_front(cleanup_);
}

InterruptCleanup::~InterruptCleanup() {
  const auto hold = signalInterruption().lock();
  registry().cleanups.remove(cleanup_);
  delete cleanup_;
}

void endWatch() {
  const auto hold = signalInterruption().lock();
  registry().finalStage = true;
}

}  // namespace ds::preview
