#include "base/Folders.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include "base/Paths.h"

namespace pomelyn::files {
namespace {

std::string errorText(int error) {
  return std::strerror(error);
}

// Opens the folder `path` itself, never through a link at its last component.
UniqueFd openFolder(const std::string& path) {
  return UniqueFd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// The folders from `outer` down to `inner`, outermost first; just `inner` when `outer` does
// not hold it.
std::vector<std::string> chain(const std::string& inner, const std::string& outer) {
  // With inner /a/b/c and outer /a, the list grows at the front: /a/b/c, then /a/b, then /a.
  std::vector<std::string> folders{inner};
  if (!paths::within(inner, outer)) return folders;
  std::string current = inner;
  while (current != outer) {
    const size_t slash = current.rfind('/');
    if (slash == std::string::npos) break;
    current = slash == 0 ? "/" : current.substr(0, slash);
    folders.insert(folders.begin(), current);
  }
  return folders;
}

}  // namespace

Status makeFolders(const std::string& path, unsigned mode) noexcept {
  try {
    const std::string target = paths::normalise(path);
    if (target.empty()) return Status::fromErrno(ENOENT);
    struct stat info {};
    if (::stat(target.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return Status::OK();
    // Starting past the leading slash keeps an empty name from mkdir: /a/b gives /a, then /a/b.
    size_t end = target.front() == '/' ? 1 : 0;
    while (end <= target.size()) {
      end = target.find('/', end);
      if (end == std::string::npos) end = target.size();
      const std::string folder = target.substr(0, end);
      ++end;
      if (::mkdir(folder.c_str(), static_cast<mode_t>(mode)) == 0) {
        // Made here, so it is ours to set; the umask has had its say in mkdir.
        const UniqueFd made = openFolder(folder);
        if (made.get() < 0 || ::fchmod(made.get(), static_cast<mode_t>(mode)) != 0) {
          return Status::fromErrno(errno);
        }
      } else if (errno != EEXIST) {
        return Status::fromErrno(errno);
      }
    }
    if (::stat(target.c_str(), &info) != 0) return Status::fromErrno(errno);
    if (!S_ISDIR(info.st_mode)) return Status::fromErrno(ENOTDIR);
    return Status::OK();
  } catch (const std::bad_alloc&) {
    return Status::fromErrno(ENOMEM);
  }
}

Status makePrivateFolder(const std::string& path, const std::string& ownFrom) noexcept {
  if (Status made = makeFolders(path, privateFolderMode); !made.ok()) return made;
  try {
    for (const std::string& folder : chain(paths::normalise(path), paths::normalise(ownFrom))) {
      const UniqueFd fd = openFolder(folder);
      struct stat info {};
      if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0) continue;  // a link, or gone
      // Mode 0755 leaves 055 under the mask and is tightened; 0700 leaves zero and is skipped.
      if (info.st_uid == ::geteuid() && (info.st_mode & 077) != 0) {
        ::fchmod(fd.get(), static_cast<mode_t>(privateFolderMode));
      }
    }
    return Status::OK();
  } catch (const std::bad_alloc&) {
    return Status::fromErrno(ENOMEM);
  }
}

bool othersFolder(const std::string& path) noexcept {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid != ::geteuid();
}

FileLock::State FileLock::lockFile(const std::string& path) {
  const int opened = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
                            static_cast<mode_t>(privateFileMode));
  if (opened >= 0) {
    struct stat info {};
    if (::fstat(opened, &info) != 0 || !S_ISREG(info.st_mode)) {
      ::close(opened);
      // Set after close, which may change errno itself; take turns this value into the error text.
      errno = EINVAL;
      return take(-1);
    }
    if (info.st_uid == ::geteuid()) ::fchmod(opened, static_cast<mode_t>(privateFileMode));
  }
  return take(opened);
}

FileLock::State FileLock::lockFolder(const std::string& path) {
  return take(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

FileLock::State FileLock::take(int openedFd) {
  const int openError = errno;  // before the old lock's close can change it
  fd.reset();
  why.clear();
  UniqueFd candidate(openedFd);
  if (candidate.get() < 0) {
    why = errorText(openError);
    return State::failed;
  }
  while (::flock(candidate.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return State::busy;
    why = errorText(errno);
    // What flock answers on a filesystem that keeps no locks; any other error is this file's.
    const bool none = errno == ENOLCK || errno == EOPNOTSUPP || errno == ENOSYS || errno == EINVAL;
    return none ? State::noLocks : State::failed;
  }
  fd = std::move(candidate);
  return State::held;
}

}  // namespace pomelyn::files
