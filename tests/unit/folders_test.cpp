// Private folders made whatever the umask, the app's own folders made private again, and the
// advisory lock that makes one process a folder's only writer.

#include "base/Folders.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "FakePlatform.h"

namespace pomelyn::files {
namespace {

namespace fs = std::filesystem;
using fake::modeOf;

std::string readComm(pid_t pid) {
  std::ostringstream text;
  text << std::ifstream("/proc/" + std::to_string(pid) + "/comm").rdbuf();
  return text.str();
}

TEST(MakeFolders, NewFoldersHaveExactlyTheModeWhateverTheUmask) {
  struct Row {
    const char* label;
    unsigned umask;
  };
  // 0277 would leave a folder made with 0700 unwritable; 0 would leave it open to anyone.
  const Row rows[] = {{"open umask", 0}, {"usual umask", 022}, {"narrow umask", 0277}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    fake::TempDir temp;
    fs::create_directories(temp.path + "/kept");
    fs::permissions(temp.path + "/kept", fs::perms::all);
    {
      const fake::ScopedUmask mask(row.umask);
      EXPECT_TRUE(makeFolders(temp.path + "/kept/a/b/", privateFolderMode).ok());
      EXPECT_TRUE(makeFolders(temp.path + "/kept/a/b", privateFolderMode).ok());
    }
    EXPECT_EQ(modeOf(temp.path + "/kept/a"), 0700);
    EXPECT_EQ(modeOf(temp.path + "/kept/a/b"), 0700);
    EXPECT_EQ(modeOf(temp.path + "/kept"), 0777);  // there already: left as it was
  }
}

TEST(MakeFolders, ReportsWhyAFolderCannotBeMade) {
  fake::TempDir temp;
  const std::string file = temp.path + "/plain";
  {
    std::FILE* made = std::fopen(file.c_str(), "w");
    ASSERT_NE(made, nullptr);
    std::fclose(made);
  }
  EXPECT_EQ(makeFolders(file, 0700).error(), "Not a directory");
  EXPECT_EQ(makeFolders(file + "/below", 0700).error(), "Not a directory");
  fs::create_directory_symlink(temp.path, temp.path + "/link");
  EXPECT_TRUE(makeFolders(temp.path + "/link", 0700).ok());  // a link to a folder will do
}

TEST(MakePrivateFolder, TightensTheAppsOwnFoldersOnly) {
  fake::TempDir temp;
  const std::string user = temp.path + "/share";      // the user's
  const std::string own = user + "/Pomelyn";          // the app's
  const std::string elsewhere = temp.path + "/else";  // reached through a link of the app's
  fs::create_directories(own);
  fs::create_directories(elsewhere);
  fs::create_directory_symlink(elsewhere, own + "/store");
  for (const std::string& folder : {user, own, elsewhere}) {
    fs::permissions(folder, fs::perms::all);
  }
  EXPECT_TRUE(makePrivateFolder(own + "/store", own).ok());
  EXPECT_EQ(modeOf(user), 0777);
  EXPECT_EQ(modeOf(own), 0700);
  EXPECT_EQ(modeOf(elsewhere), 0777);  // a link the user made: where it leads is theirs

  if (::geteuid() == 0) {  // only root can give a folder away
    const std::string theirs = temp.path + "/theirs";
    fs::create_directories(theirs);
    fs::permissions(theirs, fs::perms::all);
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    EXPECT_TRUE(makePrivateFolder(theirs, theirs).ok());
    EXPECT_EQ(modeOf(theirs), 0777);
  }
}

TEST(FileLock, OneHolderAtATimeUntilItGoes) {
  fake::TempDir temp;
  const std::string path = temp.path + "/lock";
  {
    const fake::ScopedUmask open(0);
    FileLock first;
    ASSERT_EQ(first.lockFile(path), FileLock::State::held);
    EXPECT_EQ(modeOf(path), 0600);
    FileLock second;
    EXPECT_EQ(second.lockFile(path), FileLock::State::busy);
    EXPECT_FALSE(second.held());

    // A child process started from here does not keep it after its exec.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::execl("/bin/sleep", "sleep", "5", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // Once the child runs sleep, the exec has closed whatever it was not to keep.
    for (int i = 0; i < 500 && readComm(child) != "sleep\n"; ++i) ::usleep(10'000);
    ASSERT_EQ(readComm(child), "sleep\n");
    first = FileLock();
    EXPECT_EQ(second.lockFile(path), FileLock::State::held);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
  }

  FileLock folder;
  EXPECT_EQ(folder.lockFolder(temp.path), FileLock::State::held);
  FileLock again;
  EXPECT_EQ(again.lockFolder(temp.path), FileLock::State::busy);
  EXPECT_EQ(again.lockFolder(temp.path + "/missing"), FileLock::State::failed);
  EXPECT_EQ(again.error(), "No such file or directory");

  fs::create_symlink(path, temp.path + "/link");
  EXPECT_EQ(again.lockFile(temp.path + "/link"), FileLock::State::failed);
}

}  // namespace
}  // namespace pomelyn::files
