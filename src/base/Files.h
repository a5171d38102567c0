#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "base/Status.h"

namespace pomelyn::files {

// An open file descriptor, closed with the object. Move-only.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd; }
  int release() { return std::exchange(fd, -1); }
  void reset(int next = -1) noexcept;

 private:
  int fd = -1;
};

// A regular file open for reading, and its size when it was opened.
struct OpenFile {
  UniqueFd fd;
  uint64_t size = 0;
};

// Opens the regular file at `path` for reading. A pipe or a device is refused without blocking;
// with `followLink` false, so is a symbolic link at the last component. Nothing when the file
// cannot be opened or is no regular file.
std::optional<OpenFile> openRegular(const std::string& path, bool followLink = true) noexcept;

// `file` opened again for reading, with an offset of its own at its start; nothing when it
// cannot be.
std::optional<OpenFile> reopen(const OpenFile& file) noexcept;

// Everything from `fd`'s offset to its end; nothing on a read error. `sizeHint` is the size
// expected (a file that grew is still read to its end).
std::optional<std::string> readToEnd(int fd, uint64_t sizeHint = 0) noexcept;

// `path` made absolute with every link, "." and ".." resolved; nothing when some part of it
// does not exist or cannot be searched.
std::optional<std::string> realPath(const std::string& path) noexcept;

// A string of `size` bytes (zeroed) whose memory, when large, is backed by transparent huge
// pages where the kernel allows it: a fresh 32 MB buffer then costs a handful of page faults
// instead of eight thousand, which is most of the time of handing a large photo to the page.
std::string largeBuffer(size_t size);

// The whole content of the regular file at `path`; nothing when it cannot be opened or read,
// or is no regular file (a folder, a pipe or a device is refused without blocking).
std::optional<std::string> readWholeFile(const std::string& path) noexcept;

// Hands all of `bytes` to `fd`, retrying interrupted and partial writes. False on any other
// failure (errno tells which), with the rest unwritten.
bool writeAll(int fd, std::string_view bytes) noexcept;

// A new, empty file in `folder` named `tempPrefix` + a unique suffix, created with `mode` less
// the umask and open for writing. Never a file that was there before: a leftover of another
// process is not reused. Nothing on failure (errno tells why).
struct TempFile {
  UniqueFd fd;
  std::string path;
};
std::optional<TempFile> createTemp(const std::string& folder, const std::string& tempPrefix,
                                   unsigned mode) noexcept;

// Puts the file `from` in place of `to` in one step. With `displaced`, a target that is a
// regular file is swapped with `from` where the filesystem can, rather than replaced: its old
// content is then left under the name `from` and *displaced is set, for the caller to remove
// when it suits (removing a file costs a journal commit of its own on many filesystems, which
// the caller then need not wait for). False on failure (errno tells why), nothing changed.
bool putInPlace(const std::string& from, const std::string& to, bool* displaced) noexcept;

// Makes the entries of `folder` durable: names added, renamed and removed in it before the call
// survive a power cut once this returns true. False on failure (errno tells why).
bool syncFolder(const std::string& folder) noexcept;

// Replaces the file `folder`/`name` with the bytes of `parts`, one after the other, durably and
// in one step: they go to a new temporary file in `folder` (see createTemp), which is synced,
// put in place (see putInPlace) and then the folder is synced. A reader sees the old content, or
// no file, or all of the new, never a piece; once this returns, a power cut keeps the new content.
// On failure, the system's description of the error, the target unchanged and no temporary
// file left behind.
// With `displaced`, the old content may be left under the temporary name given in *displaced
// (else it is made empty), for the caller to remove.
Status writeAtomically(const std::string& folder, const std::string& name,
                       std::span<const std::string_view> parts, const std::string& tempPrefix,
                       unsigned mode, std::string* displaced = nullptr) noexcept;

// Writes `bytes` to the file at `path` atomically (as above, in the file's own folder), readable
// by others as the umask allows and writable by the owner only. The temporary file's name starts
// with "." so that it never takes a name meant to last.
Status writeAtomically(const std::string& path, std::string_view bytes) noexcept;

}  // namespace pomelyn::files
