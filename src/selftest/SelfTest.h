#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/CommandLine.h"
#include "base/Folders.h"
#include "platform/Platform.h"
#include "selftest/ResultFile.h"
#include "selftest/RunControl.h"
#include "selftest/SelfTestLog.h"
#include "selftest/SelfTestMessages.h"
#include "selftest/Snapshots.h"

namespace pomelyn {

// The self-test run: at most one per process, alive until the process ends. It owns the run's
// units (the log, the result file, the run control with its time limits, the snapshots and the
// page's messages), readies the run folder and ends the run. Everything runs on the main
// thread; the one background task (the emergency watchdog) touches none of its state.
class SelfTest final : private RunStopper, private RunFinisher {
 public:
  static constexpr double windowWidth = 1280;
  static constexpr double windowHeight = 800;
  static const char* const arch;           // the build's processor architecture name
  static const char* const consoleScript;  // the console-capture user script

  // The run that `line` asks for, or nothing in a normal run. `cwd` resolves a relative folder,
  // "~" and "~user" name home folders; without a folder the run uses the platform's temporary
  // folder + "/pomelyn-selftest".
  static std::unique_ptr<SelfTest> fromCommandLine(const CommandLine& line, const std::string& cwd,
                                                   Platform& platform);

  // A run in `dir` on `platform` (which outlives it). Decided once at start and handed to
  // whatever needs it; the run is never destroyed before the process ends, so late platform
  // callbacks always find it.
  SelfTest(std::string dir, Platform& platform);
  SelfTest(const SelfTest&) = delete;
  SelfTest& operator=(const SelfTest&) = delete;

  // The run folder, absolute.
  const std::string& runFolder() const { return dir; }
  // The run's own store folder: the run folder + "/store".
  std::string storeDir() const;
  // Readies the run folder and the log, or ends the process with status 3. Refuses a run whose
  // store is the player's store, lies inside it, or would contain it (emptying the run's store
  // must never touch the player's data), and a run folder that another run is using.
  void prepare();

  // The log (see SelfTestLog).
  void say(const std::string& kind, const std::string& text) { log.say(kind, text); }
  void note(const std::string& text) { log.note(text); }
  // "SELFTEST error " + message on standard error, then exit status 3.
  void fail(const std::string& message);

  // The run's course (see RunControl): started on `web`, which outlives the run.
  void start(WebView* web);
  // A quit request: the process ends now, with status 2 when the run had not finished.
  void quitRequested();
  void pageLoaded(const std::optional<std::string>& url) { run.pageLoaded(url); }
  void pageFailed(const std::string& description) { run.pageFailed(description); }
  void webContentCrashed() { run.webContentCrashed(); }

  // The result file: the page's result with the shell's facts.
  PageValue shellInfo() const;
  void writeResult(const PageValue& map);

  // The page's messages (see SelfTestMessages).
  void handle(const PageValue& body, Reply reply) { messages.handle(body, std::move(reply)); }

  // A picture of the web view (see Snapshots).
  void snap(const std::string& name, std::function<void(bool ok)> then) {
    shots.snap(name, std::move(then));
  }

  const double started;  // wall-clock seconds, from the platform clock

  // The run's course and its pictures as they stand, for the shell and tests.
  const RunControl& control() const { return run; }
  const Snapshots& pictures() const { return shots; }

 private:
  // Ends the run early, as the run control asks: result.json with `reason`, a last snapshot
  // "zz-stopped", then `code`.
  void stop(const std::string& reason, int code) override;
  // The page's result, as its messages report it when it is done: written with the shell's
  // facts, logged, and the process ends 0 (passed) or 1.
  void done(const std::optional<PageValue>& value) override;
  // A stopped run's result: the failure with the shell's facts.
  PageValue stoppedResult(const std::string& reason, PageValue errors) const;

  Clock& clock;
  Desktop& desktop;
  const std::string dir;
  files::FileLock runLock;  // held on the run folder from its preparation to the process's end
  SelfTestLog log;
  ResultFile result;
  RunControl run;
  Snapshots shots;
  SelfTestMessages messages;
};

}  // namespace pomelyn
