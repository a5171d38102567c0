#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/CommandLine.h"
#include "base/Folders.h"
#include "platform/Platform.h"

namespace pomelyn {

// The self-test run: at most one per process, alive until the process ends. Everything runs on
// the main thread; the one background task (the emergency watchdog) touches none of its state.
//
// Ending the process goes through the platform's Desktop::exit, which does not return in the
// real application. Test doubles do return: after asking for an exit the run does nothing
// more, so a test sees exactly what the real process would have done before it ended.
class SelfTest {
 public:
  static constexpr double windowWidth = 1280;
  static constexpr double windowHeight = 800;
  static constexpr int startSeconds = 150;
  static constexpr int watchdogSeconds = 420;
  static constexpr int emergencySeconds = watchdogSeconds + 45;
  static constexpr int snapSeconds = 20;
  static constexpr double consoleFallbackSeconds = 5.0;
  static constexpr double quitDelaySeconds = 0.3;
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
  ~SelfTest();
  SelfTest(const SelfTest&) = delete;
  SelfTest& operator=(const SelfTest&) = delete;

  // The run's own store folder: dir + "/store".
  std::string storeDir() const;
  // Readies the run folder and the log, or ends the process with status 3. Refuses a run whose
  // store is the player's store, lies inside it, or would contain it (emptying the run's store
  // must never touch the player's data), and a run folder that another run is using.
  void prepare();

  // Log (file line with the elapsed stamp, and "SELFTEST " line on standard output). Each
  // line is one write per destination; a line that cannot be written is dropped silently.
  void say(const std::string& kind, const std::string& text);
  void note(const std::string& text) { say("note", text); }
  void out(const std::string& line);
  // One line of text for any page value: texts as they are, other values as compact JSON;
  // CR LF, then LF, then CR become " | ".
  static std::string text(const std::optional<PageValue>& value);
  static std::string text(const PageValue& value);
  static std::string stamp(double elapsedSeconds);  // "%7.1fs"
  // "SELFTEST error " + message on standard error, then exit status 3.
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
  // A value every JSON writer accepts: NaN and infinities become null, values nested deeper
  // than `maxDepth` become null (so writing never exhausts the stack).
  static PageValue jsonSafe(const PageValue& value);
  static constexpr int maxDepth = 512;
  // The map as UTF-8 JSON with sorted keys and "/" unescaped, or `jsonFallback`. Bytes that
  // are not UTF-8 inside texts become U+FFFD rather than costing the whole result.
  static std::string json(const PageValue& map, bool pretty);
  static const char* const jsonFallback;
  void writeResult(const PageValue& map);

  // Page messages.
  void handle(const PageValue& body, Reply reply);
  void done(const std::optional<PageValue>& value);

  // Snapshots.
  void snap(const std::string& name, std::function<void(bool ok)> then);
  static std::string fileName(const std::string& name, int number);
  static std::optional<std::string> png(const Picture& picture);

  Clock& clock;
  Desktop& desktop;
  const std::string dir;
  const double started;  // wall-clock seconds, from the platform clock
  WebView* web = nullptr;

  // Read-only views for the shell and tests.
  bool isFinished() const { return finished; }
  std::optional<int> decidedExitCode() const { return exitCode; }
  bool hasPageStarted() const { return pageStarted; }
  bool hasLoaded() const { return loaded; }
  int crashCount() const { return crashes; }
  const std::vector<std::string>& snapshots() const { return snaps; }
  const std::vector<std::string>& failedSnapshots() const { return snapFailures; }

 private:
  void snapFailed(const std::string& base, const std::string& reason);
  void armConsoleFallback(const std::string& rest);
  // Ends the process through the platform; nothing of the run acts after it.
  void exitNow(int code);
  // The snapshot base name for a request: fileName's, except that an unnamed request never
  // takes a "snap-N" name already used by a finished or pending snapshot of this run.
  std::string snapBase(const std::string& name) const;

  int logFd = -1;           // the open "selftest.log", or -1
  files::FileLock runLock;  // held on the run folder from its preparation to the process's end
  bool finished = false;
  std::optional<int> exitCode;
  bool pageStarted = false;
  bool loaded = false;
  std::vector<std::string> snaps;
  std::vector<std::string> snapFailures;
  std::multiset<std::string> pendingSnaps;  // base names of snapshots not finished yet
  int crashes = 0;
  bool activity = false;
  bool ended = false;  // the process has been told to exit
};

}  // namespace pomelyn
