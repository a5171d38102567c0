#pragma once

#include <optional>
#include <string>

#include "base/Files.h"

// Private folders and advisory locks: what keeps the player's files the player's own.
namespace pomelyn::files {

// The mode of every folder the app makes for the player's data, and of every file in them:
// this user's alone, set explicitly so that no umask can loosen it.
inline constexpr unsigned privateFolderMode = 0700;
inline constexpr unsigned privateFileMode = 0600;

// Makes the folder `path` (absolute) and every missing folder above it, each new one with
// exactly `mode`: set after it is made, so the umask neither loosens nor narrows it. Folders
// that exist already are left as they are. Ok also when `path` is a folder already, or a link to
// one; otherwise the system's description of the error.
Status makeFolders(const std::string& path, unsigned mode) noexcept;

// Makes `path` as makeFolders does with privateFolderMode, then makes the app's own folders
// private: those from `ownFrom` (`path` or a folder above it) down to `path`, each one that is
// a folder of this user (a link is left alone) and open to anyone else, are set to
// privateFolderMode. The folders above `ownFrom` (the user's ~/.local/share, say) are the
// user's and never changed once they exist. Errors as for makeFolders.
Status makePrivateFolder(const std::string& path, const std::string& ownFrom) noexcept;

// Whether `path` is a folder, or a link to one, that belongs to another user than this
// process's: files written in it would be the process's, out of that user's reach. False when
// there is nothing at `path`.
bool othersFolder(const std::string& path) noexcept;

// An exclusive advisory lock (flock) held while the object lives. The lock belongs to the open
// file, opened close-on-exec, so no child process keeps it, and it goes when the process ends,
// however it ends. Another open file of the same name, in this process or another, cannot take
// it meanwhile.
class FileLock {
 public:
  enum class State {
    held,     // this object holds the lock
    busy,     // another holder has it
    failed,   // the file cannot be opened or locked (errno-based text)
    noLocks,  // the filesystem has no locks (ENOLCK, EOPNOTSUPP, ENOSYS or EINVAL from flock)
  };

  // Takes the lock of the regular file `path` without waiting, making the file
  // (privateFileMode) when it is missing. A link at `path` is refused.
  State lockFile(const std::string& path);
  // Takes the lock of the folder `path` itself, without waiting and without making any file.
  State lockFolder(const std::string& path);
  // Why the last attempt failed; empty when it did not.
  const std::string& error() const { return why; }
  bool held() const { return fd.get() >= 0; }

 private:
  State take(int openedFd);

  UniqueFd fd;
  std::string why;
};

}  // namespace pomelyn::files
