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
  return fromComponents(components(standardize(cwd) + "/" + path));
}

std::string resolve(const std::string& path) {
  std::vector<std::string> parts = components(path);
  std::vector<std::string> missing;  // trailing components that do not exist, last first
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
  return inner == outer ||
         (inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0 &&
          inner[outer.size()] == '/');
}

std::string join(const std::string& dir, const std::string& name) {
  return dir == "/" ? "/" + name : dir + "/" + name;
}

bool writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = EIO;  // no progress and no error: do not spin
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

std::optional<std::string> writeAtomically(const std::string& path, std::string_view data) {
  static std::atomic<unsigned> counter{0};
  const size_t slash = path.rfind('/');
  const std::string dir = slash == 0 ? "/" : path.substr(0, slash);
  const std::string name = path.substr(slash + 1);
  // A leading "." keeps the temporary file apart from every name the run writes for good.
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = join(dir, "." + name + ".tmp-" + std::to_string(getpid()) + "-" +
                         std::to_string(counter.fetch_add(1)));
    // O_EXCL never reuses a leftover of another process; the mode lets the umask decide.
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return std::string(std::strerror(errno));
  }
  if (fd < 0) return std::string(std::strerror(EEXIST));
  int error = 0;
  if (!writeAll(fd, data)) error = errno != 0 ? errno : EIO;
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
  if (error == 0 && ::rename(temp.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temp.c_str());
    return std::string(std::strerror(error));
  }
  // Make the rename itself durable; a failure here leaves a complete file and is not reported.
  const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
  return std::nullopt;
}

}  // namespace pomelyn::runfiles
