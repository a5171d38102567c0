#pragma once

#include <optional>
#include <string>
#include <string_view>

// File and path helpers of the self-test: plain POSIX, no exceptions.
namespace pomelyn::runfiles {

// `path` made absolute against `cwd` and standardized lexically: empty and "." components
// dropped, ".." takes away the component before it (never above the root), no trailing "/".
// Symbolic links are not looked at.
std::string standardize(const std::string& path, const std::string& cwd = "/");

// `path` (absolute) with symbolic links resolved. Components that do not exist yet are
// appended unresolved to the resolved longest existing prefix, so a folder that has not been
// created compares equal to the place it will be created in.
std::string resolve(const std::string& path);

// Whether `inner` is `outer` or lies below it (both standardized).
bool within(const std::string& inner, const std::string& outer);

// `dir` + "/" + `name`, without a doubled "/" when `dir` is the root.
std::string join(const std::string& dir, const std::string& name);

// Writes `data` to `path` atomically (see files::writeAtomically), readable as the umask
// allows. Nothing on success, else the system's description of the error.
std::optional<std::string> writeAtomically(const std::string& path, std::string_view data);

}  // namespace pomelyn::runfiles
