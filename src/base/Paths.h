#pragma once

#include <string>
#include <string_view>

// Path texts, handled lexically unless said otherwise.
namespace pomelyn::paths {

// Removes empty and "." segments, lets ".." remove the segment before it and drops a trailing
// "/". An absolute path never climbs above "/"; a relative one keeps the ".." it cannot
// remove. Purely textual: links are not resolved.
std::string normalise(std::string_view path);

// `path` made absolute against `cwd` and normalised.
std::string absolute(std::string_view path, std::string_view cwd = "/");

// `path` (absolute) with symbolic links resolved. Segments that do not exist yet are appended
// unresolved to the resolved longest existing prefix, so a folder that has not been created
// compares equal to the place it will be created in.
std::string resolve(const std::string& path);

// Whether `inner` is `outer` or lies below it (both normalised and absolute).
bool within(std::string_view inner, std::string_view outer);

// `dir` + "/" + `name`, without a doubled "/" when `dir` is the root.
std::string join(std::string_view dir, std::string_view name);

}  // namespace pomelyn::paths
