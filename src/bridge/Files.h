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

// Replaces the file `folder`/`name` with `bytes` in one step: the bytes go to a temporary file
// in `folder`, which is synced and then renamed over the target, so a reader sees the old or
// the new content in full. False when anything failed; the target is then unchanged and no
// temporary file is left behind. The temporary file's name starts with `tempPrefix`.
bool writeAtomically(const std::string& folder, const std::string& name, std::string_view bytes,
                     const std::string& tempPrefix) noexcept;

}  // namespace pomelyn::files
