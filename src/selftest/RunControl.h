#pragma once

#include <optional>
#include <string>

#include "platform/Clock.h"
#include "platform/Desktop.h"
#include "selftest/SelfTestLog.h"

namespace pomelyn {

// How a run ends early, as the run's owner does it (the result file, a last snapshot, the exit).
class RunStopper {
 public:
  virtual void stop(const std::string& reason, int code) = 0;

 protected:
  ~RunStopper() = default;
};

// The run's time limits and its course: whether the page started its self-test and loaded,
// the web content's crashes, whether the run has finished with an exit status, and the end of
// the process. Ending goes through Desktop::exit, which does not return in the real
// application; test doubles do return, and after it nothing of the run acts any more.
class RunControl {
 public:
  static constexpr int startSeconds = 150;
  static constexpr int watchdogSeconds = 420;
  static constexpr int emergencySeconds = watchdogSeconds + 45;
  static constexpr double quitDelaySeconds = 0.3;

  // Everything handed in outlives the run control.
  RunControl(Clock& clock, Desktop& desktop, SelfTestLog& log, RunStopper& stopper)
      : clock(clock), desktop(desktop), log(log), stopper(stopper) {}

  // Keeps the session awake and sets the limits: a page that has not started its self-test by
  // startSeconds, or has not finished by watchdogSeconds, is stopped with status 2; at
  // emergencySeconds a background task ends the process with status 2 even if the main thread
  // is stuck.
  void start();

  // The page's own self-test has sent something.
  void pageStarted() { started = true; }
  void pageLoaded(const std::optional<std::string>& url);
  // A navigation failed: before the first load the run stops with status 1.
  void pageFailed(const std::string& description);
  void webContentCrashed();

  // Marks the run finished; false when it had finished already.
  bool finish();
  // Notes the exit status `code` and ends the process quitDelaySeconds later.
  void quit(int code);
  // Ends the process now with `code`; nothing of the run acts after it.
  void exit(int code);
  // Decides the exit status `code` (the run has finished, it is not yet ended).
  void decide(int code) { exitCode = code; }

  bool isFinished() const { return finished; }
  bool hasEnded() const { return ended; }
  bool hasPageStarted() const { return started; }
  std::optional<int> decidedExitCode() const { return exitCode; }
  int crashCount() const { return crashes; }

 private:
  Clock& clock;
  Desktop& desktop;
  SelfTestLog& log;
  RunStopper& stopper;
  bool finished = false;
  std::optional<int> exitCode;
  bool started = false;
  bool loaded = false;
  int crashes = 0;
  bool ended = false;  // the process has been told to exit
};

}  // namespace pomelyn
