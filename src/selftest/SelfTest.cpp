// The self-test object, the command line and the run folder.
#include "selftest/SelfTest.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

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
    : clock(platform.clock), desktop(platform.desktop), dir(std::move(dir)), started(clock.now()) {}

SelfTest::~SelfTest() {
  if (logFd >= 0) ::close(logFd);
}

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
  // be refused just below). Each step reports through `error`; removing what does not exist is
  // no error.
  std::optional<std::string> error = files::makeFolders(dir, files::privateFolderMode);
  // Checked once the folder exists, so that one made meanwhile by someone else is seen too.
  if (!error) {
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
  }
  const auto remove = [](const std::string& path, bool tree) -> std::optional<std::string> {
    std::error_code failure;
    if (tree) {
      fs::remove_all(path, failure);
    } else {
      fs::remove(path, failure);
    }
    if (failure) return failure.message();
    return std::nullopt;
  };
  if (!error) error = remove(storeDir(), true);
  if (!error) error = files::makeFolders(storeDir(), files::privateFolderMode);
  if (!error) error = remove(paths::join(dir, "result.json"), false);
  if (error) {
    fail("cannot prepare " + dir + ": " + *error);
    return;
  }

  // A new file, never one found at that name: whatever is there (a link planted to have the
  // log overwrite its target, say) is removed, not written through.
  const std::string logPath = paths::join(dir, "selftest.log");
  ::unlink(logPath.c_str());
  logFd = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);

  std::string version = desktop.bundleVersion().value_or("");
  if (version.empty()) version = "?";
  note(std::string(appName) + " " + version + " self-test · " + desktop.osVersionText() + " · " +
       arch + " · " + isoTime(started));
  note("output " + dir + " · store " + storeDir());
}

}  // namespace pomelyn
