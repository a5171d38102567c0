#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pomelyn::files {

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

// Replaces the file `folder`/`name` with `bytes` in one step: the bytes go to a new temporary
// file in `folder` (named `tempPrefix` + a unique suffix, created with `mode` less the umask),
// which is synced and then renamed over the target. A reader sees the old content, or no file,
// or all of `bytes`, never a part; after a power cut the file holds the old or the new content
// in full. (The folder is not synced: that would make the rename itself durable at once, at
// twice the cost of a store write, and the filesystem's journal commits it within seconds.)
// Nothing on success; otherwise the system's description of the error, the target unchanged
// and no temporary file left behind.
std::optional<std::string> writeAtomically(const std::string& folder, const std::string& name,
                                           std::string_view bytes, const std::string& tempPrefix,
                                           unsigned mode) noexcept;

// Writes `bytes` to the file at `path` atomically (as above, in the file's own folder), readable
// as the umask allows. The temporary file's name starts with "." so that it never takes a name
// meant to last.
std::optional<std::string> writeAtomically(const std::string& path,
                                           std::string_view bytes) noexcept;

}  // namespace pomelyn::files
