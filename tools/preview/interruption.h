// Stopping a run on SIGINT, SIGTERM, SIGHUP or SIGXFSZ without leaving files behind.
//
// The handler only raises a flag; the run checks it between steps and inside long loops and
// unwinds, its destructors removing what it made. Some steps cannot look at the flag (a
// decoder busy with a huge picture), so a watchdog thread gives the run InterruptGracePeriod to
// notice and then runs the registered cleanups itself and ends the process. Either way the exit
// status is 128 + the signal's number, as shells report a program killed by it.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>

namespace ds::preview {

inline constexpr std::chrono::milliseconds InterruptGracePeriod{250};

// Installs the handlers and starts the watchdog; `messagePrefix` starts the watchdog's line on
// standard error ("tool: ").
void installInterruptHandlers(const std::string& messagePrefix);

bool interruptRequested();
// The signal that asked for the stop, 0 before one did.
int interruptSignal();
// The line the tool ends an interrupted run with, without the prefix.
std::string interruptedMessage(int signal);

// How a run is stopped, handed to every step of it that can be: the check it makes between steps
// and inside long loops, the lock it holds while it changes what a registered cleanup
// (InterruptCleanup) removes, and the step from which it finishes. The tool's runs are given
// signalInterruption(), which answers the handlers above.
class Interruption {
 public:
  virtual ~Interruption() = default;
  // Throws ToolError(128 + signal) once a stop was asked for.
  virtual void check() const = 0;
  virtual std::unique_lock<std::recursive_mutex> lock() const = 0;
  // Called as the outputs take their final names: from here the run finishes even when a signal
  // arrives, so that what was committed is reported. False, and nothing changes, when a stop
  // was asked for already.
  virtual bool enterFinalStage() const = 0;
  // check() as the steps that take a plain function call it.
  std::function<void()> checker() const {
    return [this] { check(); };
  }
};

// The stop SIGINT, SIGTERM, SIGHUP or SIGXFSZ asks for (installInterruptHandlers).
const Interruption& signalInterruption();

// A cleanup the watchdog runs, under the lock its owner also takes while it changes what the
// cleanup would remove (signalInterruption().lock()), so that it never sees half a change.
class InterruptCleanup {
 public:
  explicit InterruptCleanup(std::function<void()> cleanup);
  ~InterruptCleanup();
  InterruptCleanup(const InterruptCleanup&) = delete;
  InterruptCleanup& operator=(const InterruptCleanup&) = delete;

 private:
  std::function<void()>* cleanup_;
};

// The run is over and has cleaned up after itself: the watchdog stays quiet from here, so that
// the run's own last line is the only one.
void endWatch();

}  // namespace ds::preview
