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
// Throws ToolError(128 + signal) once a stop was asked for.
void throwIfInterrupted();
// The line the tool ends an interrupted run with, without the prefix.
std::string interruptedMessage(int signal);

// A cleanup the watchdog runs, under a lock the owner also takes while it changes what the
// cleanup would remove (interruptLock()), so that it never sees half a change.
class InterruptCleanup {
 public:
  explicit InterruptCleanup(std::function<void()> cleanup);
  ~InterruptCleanup();
  InterruptCleanup(const InterruptCleanup&) = delete;
  InterruptCleanup& operator=(const InterruptCleanup&) = delete;

 private:
  std::function<void()>* cleanup_;
};

// Held while changing what a registered cleanup removes.
std::unique_lock<std::recursive_mutex> interruptLock();

// Called as the outputs take their final names: from here the run finishes even when a signal
// arrives, so that what was committed is reported. False, and nothing changes, when a stop was
// asked for already.
bool enterFinalStage();

// The run is over and has cleaned up after itself: the watchdog stays quiet from here, so that
// the run's own last line is the only one.
void endWatch();

}  // namespace ds::preview
