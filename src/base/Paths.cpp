/*
 * Works on paths as text, except for resolve, which asks the filesystem through files::realPath.
 * normalise gives the form the others build on: absolute and resolve call it, and within compares
 * texts that must already be in that form.
 */
#include "base/Paths.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "base/Files.h"

namespace pomelyn::paths {

std::string normalise(std::string_view path) {
  const bool rooted = path.starts_with('/');
  std::vector<std::string_view> segments;
  size_t pos = 0;
  while (pos <= path.size()) {
    const size_t end = std::min(path.find('/', pos), path.size());
    const std::string_view segment = path.substr(pos, end - pos);
    pos = end + 1;
    if (segment.empty() || segment == ".") continue;
    if (segment == "..") {
      // A kept ".." cannot be cancelled by the next one, so ../../a stays whole, while a/../..
      // becomes "..". In a rooted path the surplus is dropped: /../a becomes /a.
      if (!segments.empty() && segments.back() != "..") {
        segments.pop_back();
      } else if (!rooted) {
        segments.push_back(segment);  // a relative path keeps what it cannot remove
      }
      continue;
    }
    segments.push_back(segment);
  }
  std::string out = rooted ? "/" : "";
  for (size_t i = 0; i < segments.size(); ++i) {
    if (i > 0) out += '/';
    out += segments[i];
  }
  return out;
}

std::string absolute(std::string_view path, std::string_view cwd) {
  if (path.starts_with('/')) return normalise(path);
  std::string joined = "/";
  joined.append(cwd).append("/").append(path);
  return normalise(joined);
}

std::string resolve(const std::string& path) {
  std::string prefix = normalise(path);
  // If only /a exists and links to /x, /a/b/c collects c, then b; appending them in reverse gives
  // /x/b/c.
  std::vector<std::string> missing;  // trailing segments that do not exist, last first
  for (;;) {
    if (auto real = files::realPath(prefix)) {
      std::string out = std::move(*real);
      for (auto it = missing.rbegin(); it != missing.rend(); ++it) out = join(out, *it);
      return out;
    }
    if (prefix == "/" || prefix.empty()) return path;  // the root cannot be resolved: leave it
    const size_t slash = prefix.rfind('/');
    if (slash == std::string::npos) return path;
    missing.push_back(prefix.substr(slash + 1));
    prefix = slash == 0 ? "/" : prefix.substr(0, slash);
  }
}

bool within(std::string_view inner, std::string_view outer) {
  if (outer == "/") return true;
  // The slash test stops /a/bc from counting as below /a/b.
  return inner == outer ||
         (inner.size() > outer.size() && inner.starts_with(outer) && inner[outer.size()] == '/');
}

std::string join(std::string_view dir, std::string_view name) {
  std::string out(dir == "/" ? "" : dir);
  out += '/';
  out += name;
  return out;
}

}  // namespace pomelyn::paths
