/*
 * Reads whole files into memory and replaces files so that a crash leaves either the old content
 * or the new. A read goes from openRegular, which checks the file type and notes the size, to
 * readToEnd, which fills a buffer from largeBuffer. A replacement runs in a fixed order:
 * createTemp, writeAll, fsync, close, putInPlace, syncFolder. Failures come back as empty results,
 * false or a Status, often with the cause in errno, so callers must read errno before another
 * system call changes it.
 */
#include "base/Files.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

namespace pomelyn::files {

std::string largeBuffer(size_t size) {
  constexpr uintptr_t hugePage = uintptr_t{2} << 20;
  std::string buffer;
  // Reserving allocates without writing to the memory. The zeroing resize comes after the advice,
  // because pages touched earlier would already have been made small.
  buffer.reserve(size);
  if (size >= 2 * hugePage) {
    const auto start = reinterpret_cast<uintptr_t>(buffer.data());
    // Only whole 2 MiB pages inside the buffer are advised, so the start is rounded up and the end
    // down. With a start at 1 MiB and a size of 4 MiB, the range is 2 MiB to 4 MiB.
    const uintptr_t first = (start + hugePage - 1) & ~(hugePage - 1);
    const uintptr_t last = (start + size) & ~(hugePage - 1);
    // Advice only: where huge pages are off the buffer is simply made of small ones.
    if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
  }
  buffer.resize(size);
  return buffer;
}

void UniqueFd::reset(int next) noexcept {
  // When an object is moved onto itself, release() has already set fd to -1, so nothing is closed
  // here and the descriptor is kept.
  if (fd >= 0) ::close(fd);
  fd = next;
}

std::optional<OpenFile> openRegular(const std::string& path, bool followLink) noexcept {
  // O_NONBLOCK: opening a pipe must not wait for a writer; regular files ignore it.
  UniqueFd fd(::open(path.c_str(),
                     O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (followLink ? 0 : O_NOFOLLOW)));
  if (fd.get() < 0) return std::nullopt;
  struct stat info {};
  // The check is made on the descriptor, not the path, so it describes the very file that was
  // opened even if the name has since been given to another.
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return OpenFile{std::move(fd), static_cast<uint64_t>(info.st_size)};
}

std::optional<OpenFile> reopen(const OpenFile& file) noexcept {
  try {
    // Opening through /proc gives a separate file offset, which dup would share with the original.
    const std::string own = "/proc/self/fd/" + std::to_string(file.fd.get());
    UniqueFd fd(::open(own.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return std::nullopt;
    return OpenFile{std::move(fd), file.size};
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<std::string> readToEnd(int fd, uint64_t sizeHint) noexcept {
  try {
    // One read more than the size, so a file that grew meanwhile is still read to its end.
    std::string content = largeBuffer(static_cast<size_t>(sizeHint) + 1);
    size_t used = 0;
    for (;;) {
      // A full buffer must grow before the next read, since a read of zero bytes returns 0 and
      // would pass for the end. For a 100-byte file the buffer has 101 bytes: one read can take
      // 100, and the next finds the end without growing.
      if (used == content.size()) content.resize(content.size() * 2);
      const ssize_t n = ::read(fd, content.data() + used, content.size() - used);
      if (n < 0) {
        if (errno == EINTR) continue;
        return std::nullopt;
      }
      if (n == 0) break;
      used += static_cast<size_t>(n);
    }
    content.resize(used);
    return content;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

std::optional<std::string> readWholeFile(const std::string& path) noexcept {
  auto file = openRegular(path);
  if (!file) return std::nullopt;
  return readToEnd(file->fd.get(), file->size);
}

std::optional<std::string> realPath(const std::string& path) noexcept {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return std::nullopt;
  std::optional<std::string> out;
  // The exception is caught here so that the buffer from realpath is still freed.
  try {
    out = std::string(resolved);
  } catch (const std::bad_alloc&) {
  }
  ::free(resolved);
  return out;
}

bool writeAll(int fd, std::string_view bytes) noexcept {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = EIO;  // no progress and no error: do not spin
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

std::optional<TempFile> createTemp(const std::string& folder, const std::string& tempPrefix,
                                   unsigned mode) noexcept {
  // Shared by all threads, so two calls in one process try different names; the process id
  // separates processes.
  static std::atomic<unsigned> counter{0};
  try {
    const std::string base = folder == "/" ? "" : folder;
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string path = base + "/" + tempPrefix + std::to_string(::getpid()) + "-" +
                         std::to_string(counter.fetch_add(1));
      // O_EXCL never reuses a leftover of another process.
      UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
      if (fd.get() >= 0) return TempFile{std::move(fd), std::move(path)};
      if (errno != EEXIST) return std::nullopt;
    }
    errno = EEXIST;
  } catch (const std::bad_alloc&) {
    errno = ENOMEM;
  }
  return std::nullopt;
}

bool putInPlace(const std::string& from, const std::string& to, bool* displaced) noexcept {
  if (displaced) {
    *displaced = false;
    struct stat target {};
    // lstat does not follow links, so a symbolic link is never swapped but replaced by the rename
    // below, as is a target whose swap fails.
    if (::lstat(to.c_str(), &target) == 0 && S_ISREG(target.st_mode) &&
        ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE) == 0) {
      *displaced = true;
      return true;
    }
  }
  return ::rename(from.c_str(), to.c_str()) == 0;
}

bool syncFolder(const std::string& folder) noexcept {
  const UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) return false;
  while (::fsync(fd.get()) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

Status writeAtomically(const std::string& folder, const std::string& name,
                       std::span<const std::string_view> parts, const std::string& tempPrefix,
                       unsigned mode, std::string* displaced) noexcept {
  try {
    if (displaced) displaced->clear();
    auto temp = createTemp(folder, tempPrefix, mode);
    if (!temp) return Status::fromErrno(errno);
    int error = 0;
    for (const auto part : parts) {
      if (!writeAll(temp->fd.get(), part)) {
        error = errno != 0 ? errno : EIO;
        break;
      }
    }
    // The content must reach the disk before the rename, or a power cut could leave the final name
    // on an incomplete file.
    if (error == 0 && ::fsync(temp->fd.get()) != 0) error = errno;
    // release() comes first so that the destructor does not close the same number again. On Linux
    // the descriptor is gone even after EINTR, so close is not retried.
    if (::close(temp->fd.release()) != 0 && error == 0 && errno != EINTR) error = errno;
    const std::string target = (folder == "/" ? "" : folder) + "/" + name;
    bool swapped = false;
    if (error == 0 && !putInPlace(temp->path, target, displaced ? &swapped : nullptr)) {
      error = errno;
    }
    if (error != 0) {
      ::unlink(temp->path.c_str());
      return Status::fromErrno(error);
    }
    // Set before the folder is synced, so the caller learns of the leftover even if that sync
    // fails.
    if (swapped) *displaced = temp->path;
    if (!syncFolder(folder)) return Status::fromErrno(errno);
    return Status::OK();
  } catch (const std::bad_alloc&) {
    return Status::fromErrno(ENOMEM);
  }
}

Status writeAtomically(const std::string& path, std::string_view bytes) noexcept {
  try {
    const size_t slash = path.rfind('/');
    // "/data/a.txt" gives the folder "/data" and the name "a.txt"; for "/a.txt" the slash is at 0
    // and the folder is "/" rather than empty.
    const std::string dir = slash == 0 ? "/" : path.substr(0, slash);
    const std::string name = path.substr(slash + 1);
    const std::string_view parts[] = {bytes};
    return writeAtomically(dir, name, parts, "." + name + ".tmp-", 0644);
  } catch (const std::bad_alloc&) {
    return Status::fromErrno(ENOMEM);
  }
}

}  // namespace pomelyn::files
