#include "selftest/SelfTest.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <ctime>
#include <filesystem>
#include <optional>
#include <system_error>

#include "base/AppName.h"
#include "base/Folders.h"
#include "base/Paths.h"
#include "store/Store.h"

namespace pomelyn {
namespace {

// "~" and "~/..." name the home folder, "~user/..." that user's home; anything else, or an
// unknown user, stays as it is.
std::string expandTilde(const std::string& path, const std::string& home) {
  if (path.empty() || path[0] != '~') return path;
  const size_t slash = path.find('/');
  const std::string user =
      path.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
  const std::string rest = slash == std::string::npos ? "" : path.substr(slash);
  if (user.empty()) return home + rest;
  std::string buffer(16384, '\0');
  passwd entry{};
  passwd* found = nullptr;
  if (getpwnam_r(user.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
      found == nullptr || found->pw_dir == nullptr) {
    return path;
  }
  return std::string(found->pw_dir) + rest;
}

// Why the run may not use the existing folder `dir`, or nothing when it may. The run empties
// dir/store and writes its files into dir, so the folder must be the user's own and no other
// user may change what is in it; a link at `dir` counts only when the user or root made it.
std::optional<std::string> foreignFolder(const std::string& dir) {
  struct stat entry {};
  const uid_t self = ::geteuid();
  if (::lstat(dir.c_str(), &entry) == 0 && S_ISLNK(entry.st_mode) && entry.st_uid != self &&
      entry.st_uid != 0) {
    return "a folder of another user (" + dir + ")";
  }
  if (::stat(dir.c_str(), &entry) != 0) return std::nullopt;
  if (entry.st_uid != self) return "a folder of another user (" + dir + ")";
  if ((entry.st_mode & S_IWOTH) != 0) return "a folder that other users can write to (" + dir + ")";
  return std::nullopt;
}

std::string isoTime(double seconds) {
  const auto whole = static_cast<std::time_t>(seconds);
  std::tm parts{};
  gmtime_r(&whole, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

}  // namespace

const char* const SelfTest::arch = POMELYN_ARCH;

std::unique_ptr<SelfTest> SelfTest::fromCommandLine(const CommandLine& line, const std::string& cwd,
                                                    Platform& platform) {
  if (!line.selfTest) return nullptr;
  const Desktop& desktop = platform.desktop;
  const std::string path = line.selfTestDir ? expandTilde(*line.selfTestDir, desktop.homeDir())
                                            : paths::join(desktop.tmpDir(), "pomelyn-selftest");
  return std::make_unique<SelfTest>(paths::absolute(path, cwd), platform);
}

SelfTest::SelfTest(std::string dir, Platform& platform)
    : started(platform.clock.now()),
      clock(platform.clock),
      desktop(platform.desktop),
      dir(std::move(dir)),
      log(clock, desktop, started),
      result(paths::join(this->dir, "result.json")),
      run(clock, desktop, log, *this),
      shots(clock, log, run, this->dir),
      messages(clock, log, run, shots, *this) {}

std::string SelfTest::storeDir() const {
  return paths::join(dir, "store");
}

void SelfTest::prepare() {
  namespace fs = std::filesystem;
  // Emptying the run's store removes everything below it, so the player's store must be
  // neither that folder, nor inside it, nor hold it.
  const std::string userDir = Store::userDir(desktop.dataHome());
  const std::string ours = paths::resolve(storeDir());
  const std::string players = paths::resolve(paths::absolute(userDir));
  if (paths::within(ours, players) || paths::within(players, ours)) {
    fail("refusing to run a self-test in the player's own store (" + userDir + ")");
    return;
  }

  // The run's store is emptied: never the one in the home folder or at the root.
  const std::string place = paths::resolve(dir);
  if (place == "/") {
    fail("refusing to run a self-test in the root folder (" + dir + ")");
    return;
  }
  if (place == paths::resolve(paths::absolute(desktop.homeDir()))) {
    fail("refusing to run a self-test in the home folder (" + dir + ")");
    return;
  }

  // Folders made here are the user's alone whatever the umask (a folder open to others would
  // be refused just below).
  if (const Status made = files::makeFolders(dir, files::privateFolderMode); !made.ok()) {
    fail("cannot prepare " + dir + ": " + made.error());
    return;
  }
  // Checked once the folder exists, so that one made meanwhile by someone else is seen too.
  if (auto reason = foreignFolder(dir)) {
    fail("refusing to run a self-test in " + *reason);
    return;
  }
  // Two runs in one folder would empty each other's store and mix their files. A folder
  // whose filesystem has no locks is used all the same.
  if (runLock.lockFolder(dir) == files::FileLock::State::busy) {
    fail("refusing to run a self-test in a folder that another self-test is using (" + dir + ")");
    return;
  }
  // Removing what does not exist is no error.
  std::error_code removed;
  fs::remove_all(storeDir(), removed);
  Status ready = removed ? Status::failure(removed.message()) : Status::OK();
  if (ready.ok()) ready = files::makeFolders(storeDir(), files::privateFolderMode);
  if (ready.ok()) {
    fs::remove(paths::join(dir, "result.json"), removed);
    if (removed) ready = Status::failure(removed.message());
  }
  if (!ready.ok()) {
    fail("cannot prepare " + dir + ": " + ready.error());
    return;
  }

  log.open(paths::join(dir, "selftest.log"));

  std::string version = desktop.bundleVersion().value_or("");
  if (version.empty()) version = "?";
  note(std::string(appName) + " " + version + " self-test · " + desktop.osVersionText() + " · " +
       arch + " · " + isoTime(started));
  note("output " + dir + " · store " + storeDir());
}

void SelfTest::fail(const std::string& message) {
  log.error(message);
  run.exit(3);
}

void SelfTest::start(WebView* web) {
  shots.setView(web);
  run.start();
}

void SelfTest::stop(const std::string& reason, int code) {
  if (run.isFinished() || run.hasEnded()) return;
  run.finish();
  run.decide(code);
  log.note("STOPPED: " + reason);
  writeResult(stoppedResult(reason, PageValue::array({reason})));
  log.out("SELFTEST stopped " + reason);
  // The picture shows what the page was doing when it was stopped; its outcome does not
  // change the exit status.
  shots.snap("zz-stopped", [this, code](bool) { run.quit(code); });
}

void SelfTest::quitRequested() {
  if (run.hasEnded()) return;
  if (!run.decidedExitCode()) {
    const std::string reason = "the app was asked to quit before the self-test finished";
    run.finish();
    run.decide(2);
    log.note("STOPPED: " + reason);
    writeResult(stoppedResult(reason, PageValue::array()));
  }
  run.exit(*run.decidedExitCode());
}

PageValue SelfTest::stoppedResult(const std::string& reason, PageValue errors) const {
  PageValue stopped = ResultFile::failure(reason, std::move(errors));
  stopped["shell"] = shellInfo();
  return stopped;
}

PageValue SelfTest::shellInfo() const {
  Size size;
  double scale = 0;
  if (const WebView* web = shots.view()) {
    size = web->bounds();
    scale = web->scale();
    if (!std::isfinite(scale) || scale < 0) scale = 0;
  }
  // Cut toward zero; nonsense sizes count as none.
  const auto whole = [](double points) -> long long {
    if (!std::isfinite(points) || points <= 0) return 0;
    return static_cast<long long>(points);
  };
  const double elapsed = clock.now() - started;
  PageValue shell = PageValue::object();
  shell["seconds"] = std::round(elapsed * 10) / 10;  // halves away from zero
  shell["snaps"] = shots.snapshots();
  shell["snapFailures"] = shots.failedSnapshots();
  shell["webContentCrashes"] = run.crashCount();
  shell["window"] = std::to_string(whole(size.width)) + "x" + std::to_string(whole(size.height));
  shell["scale"] = scale;
  shell["os"] = desktop.osVersionText();
  shell["arch"] = arch;
  return shell;
}

void SelfTest::writeResult(const PageValue& map) {
  if (const Status written = result.write(map); !written.ok()) {
    log.note("result.json could not be written: " + written.error());
  }
}

void SelfTest::done(const std::optional<PageValue>& value) {
  if (!run.finish()) return;

  // Deep values are cut off by jsonSafe before they are written.
  const auto keepShallow = [](int depth, PageValue::parse_event_t, PageValue&) {
    return depth <= ResultFile::maxDepth;
  };
  PageValue page;
  if (value && value->is_object()) {
    page = *value;
  } else if (value && value->is_string()) {
    PageValue parsed = PageValue::parse(value->get_ref<const std::string&>(), keepShallow, false);
    page = parsed.is_object() ? std::move(parsed) : PageValue();
  }
  if (!page.is_object()) {
    page = ResultFile::failure("the page's 'done' carried no result", PageValue::array());
  }

  const auto ok = page.find("ok");
  const bool pageOk = ok != page.end() && ok->is_boolean() && ok->get<bool>();
  const int crashes = run.crashCount();
  const bool passed = pageOk && crashes == 0;
  page["shell"] = shellInfo();
  writeResult(page);
  log.say("done", ResultFile::json(page, false));
  if (pageOk && crashes > 0) {
    log.note("the page passed, but its web content process crashed " + std::to_string(crashes) +
             "x: failed");
  }
  log.note(passed ? "PASSED" : "FAILED");
  run.quit(passed ? 0 : 1);
}

}  // namespace pomelyn
