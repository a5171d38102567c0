#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/PageValue.h"
#include "platform/WebHost.h"

namespace pomelyn {

// Settles the race between a snapshot's completion and its time limit: the first to run sets
// `done` and finishes the snapshot; the other finds it set and does nothing.
struct SnapOnce {
  bool done = false;
};

// The self-test run: at most one per process, alive until the process ends.
class SelfTest {
 public:
  static constexpr double windowWidth = 1280;
  static constexpr double windowHeight = 800;
  static constexpr int startSeconds = 150;
  static constexpr int watchdogSeconds = 420;
  static constexpr int emergencySeconds = watchdogSeconds + 45;
  static constexpr int snapSeconds = 20;
  static const char* const arch;           // the build's processor architecture name
  static const char* const consoleScript;  // the console-capture user script

  // The run of this process, or nothing in a normal run. Decided once from the command line by
  // `install(fromArguments(...))` before launch reads it.
  static SelfTest* shared();
  static void install(std::unique_ptr<SelfTest> selfTest);
  // Only for tests that run several runs in one process.
  static void resetForTesting();

  // "--selftest" [DIR]: the run, or nothing when the switch is absent. `cwd` resolves relative
  // folders; home and tmp come from the platform.
  static std::unique_ptr<SelfTest> fromArguments(const std::vector<std::string>& args,
                                                 const std::string& cwd);

  explicit SelfTest(std::string dir);

  // The run's own store folder: dir + "/store".
  std::string storeDir() const;
  // Readies the run folder and the log, or ends the process with status 3.
  void prepare();

  // Log (file line with the elapsed stamp, and "SELFTEST " line on standard output).
  void say(const std::string& kind, const std::string& text);
  void note(const std::string& text) { say("note", text); }
  static void out(const std::string& line);
  static std::string text(const std::optional<PageValue>& value);
  static std::string stamp(double elapsedSeconds);  // "%7.1fs"
  void fail(const std::string& message);

  // Run control.
  void start(WebView* web);
  void stop(const std::string& reason, int code);
  void quit(int code);
  void quitRequested();
  void pageLoaded(const std::optional<std::string>& url);
  void pageFailed(const std::string& description);
  void webContentCrashed();

  // Result file.
  PageValue shellInfo() const;
  static PageValue jsonSafe(const PageValue& value);
  static std::string json(const PageValue& map, bool pretty);
  void writeResult(const PageValue& map);

  // Page messages.
  void handle(const PageValue& body, Reply reply);
  void done(const std::optional<PageValue>& value);

  // Snapshots.
  void snap(const std::string& name, std::function<void(bool ok)> then);
  static std::string fileName(const std::string& name, int number);
  static std::optional<std::string> png(const Picture& picture);

  const std::string dir;
  const double started;  // wall-clock seconds, from the platform clock
  WebView* web = nullptr;

  // Read-only views for the shell and tests.
  bool isFinished() const { return finished; }
  std::optional<int> decidedExitCode() const { return exitCode; }
  bool hasPageStarted() const { return pageStarted; }
  int crashCount() const { return crashes; }
  const std::vector<std::string>& snapshots() const { return snaps; }
  const std::vector<std::string>& failedSnapshots() const { return snapFailures; }

 private:
  void snapFailed(const std::string& base, const std::string& reason);
  void armConsoleFallback(const std::string& rest);

  int logFd = -1;  // the open "selftest.log", or -1
  bool finished = false;
  std::optional<int> exitCode;
  bool pageStarted = false;
  bool loaded = false;
  std::vector<std::string> snaps;
  std::vector<std::string> snapFailures;
  int crashes = 0;
  bool activity = false;
};

}  // namespace pomelyn
