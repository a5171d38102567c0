/*
 * Brings paths into one comparable form and hands whole-file writes to files::writeAtomically.
 * Paths are split into components and rebuilt, which does the lexical clean-up; resolve then asks
 * the system about links. The containment test compares plain text, so both its paths must already
 * be in that form.
 */
#include "selftest/RunFiles.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

#include "bridge/Files.h"

namespace pomelyn::runfiles {
namespace {

std::vector<std::string> components(const std::string& path) {
  std::vector<std::string> parts;
  size_t i = 0;
  while (i <= path.size()) {
    size_t slash = path.find('/', i);
    if (slash == std::string::npos) slash = path.size();
    std::string part = path.substr(i, slash - i);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(std::move(part));
    }
    i = slash + 1;
  }
  return parts;
}

std::string fromComponents(const std::vector<std::string>& parts) {
  if (parts.empty()) return "/";
  std::string out;
  for (const auto& part : parts) out += "/" + part;
  return out;
}

}  // namespace

std::string standardize(const std::string& path, const std::string& cwd) {
  if (!path.empty() && path[0] == '/') return fromComponents(components(path));
  // The inner call falls back to the default cwd "/", so a relative cwd is rooted there and the
  // recursion ends.
  return fromComponents(components(standardize(cwd) + "/" + path));
}

std::string resolve(const std::string& path) {
  std::vector<std::string> parts = components(path);
  std::vector<std::string> missing;  // trailing components that do not exist, last first
  // For "/tmp/a/b" with only "/tmp" present, two rounds move "b" and "a" to missing; the third
  // resolves "/tmp" and appends "a", then "b".
  for (;;) {
    const std::string prefix = fromComponents(parts);
    char buffer[PATH_MAX];
    if (realpath(prefix.c_str(), buffer) != nullptr) {
      std::string out = buffer;
      for (auto it = missing.rbegin(); it != missing.rend(); ++it) out = join(out, *it);
      return out;
    }
    if (parts.empty()) return path;  // the root itself cannot be resolved: leave it be
    missing.push_back(parts.back());
    parts.pop_back();
  }
}

bool within(const std::string& inner, const std::string& outer) {
  if (outer == "/") return true;
  // The slash after the prefix keeps "/ab" from counting as below "/a".
  return inner == outer ||
         (inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0 &&
          inner[outer.size()] == '/');
}

std::string join(const std::string& dir, const std::string& name) {
  return dir == "/" ? "/" + name : dir + "/" + name;
}

std::optional<std::string> writeAtomically(const std::string& path, std::string_view data) {
  const size_t slash = path.rfind('/');
  // The path must contain a slash. Cutting "/x.json" at 0 would leave an empty folder name, hence
  // the root case.
  const std::string dir = slash == 0 ? "/" : path.substr(0, slash);
  const std::string name = path.substr(slash + 1);
  // A leading "." keeps the temporary file apart from every name the run writes for good.
  return files::writeAtomically(dir, name, data, "." + name + ".tmp-", 0666);
}

}  // namespace pomelyn::runfiles
