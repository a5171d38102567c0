/*
 * Sends each log line to standard output and, while a file is open, to that file with a time
 * stamp. Text is written as given, so values that may hold line breaks must pass through text()
 * first to stay on one line.
 */
#include "selftest/SelfTestLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "selftest/ResultFile.h"

namespace pomelyn {
namespace {

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
  // The search resumes after the inserted text, so a replacement containing the pattern is not
  // replaced again. An empty pattern would never end.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

std::string dumpLine(const PageValue& value) {
  try {
    // Invalid UTF-8 is replaced instead of making dump throw.
    return ResultFile::jsonSafe(value).dump(-1, ' ', false, PageValue::error_handler_t::replace);
  } catch (...) {
    return "?";
  }
}

}  // namespace

void SelfTestLog::open(const std::string& path) {
  ::unlink(path.c_str());
  // O_EXCL makes the open fail if something reappears at the path after the unlink; say() then
  // skips the file.
  file.reset(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
}

std::string SelfTestLog::stamp(double elapsedSeconds) {
  char buffer[64];
  const int n = std::snprintf(buffer, sizeof buffer, "%7.1fs", elapsedSeconds);
  if (n < 0) return "?s";
  if (static_cast<size_t>(n) < sizeof buffer) return std::string(buffer, static_cast<size_t>(n));
  // n excludes the terminator, so one extra byte is reserved for it and dropped afterwards.
  std::string wide(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(wide.data(), wide.size(), "%7.1fs", elapsedSeconds);
  wide.pop_back();
  return wide;
}

void SelfTestLog::say(const std::string& kind, const std::string& text) {
  const double elapsed = clock.now() - started;
  if (file.get() >= 0) {
    const std::string tag = kind == "log" ? "" : kind + " ";
    // A full disk or a vanished file loses this line, never the run.
    (void)files::writeAll(file.get(), stamp(elapsed) + "  " + tag + text + "\n");
  }
  out("SELFTEST " + kind + " " + text);
}

void SelfTestLog::out(const std::string& line) {
  desktop.writeStdout(line + "\n");
}

void SelfTestLog::error(const std::string& message) {
  desktop.writeStderr("SELFTEST error " + message + "\n");
}

std::string SelfTestLog::text(const PageValue& value) {
  if (value.is_null()) return {};
  // Initialised, not assigned: GCC 12 at -O3 reports a false -Wrestrict inside
  // std::string::operator= here (GCC bug 105329, fixed in GCC 13).
  std::string line = value.is_string() ? value.get<std::string>() : dumpLine(value);
  // CR LF goes first, or one such break would become two bars.
  replaceAll(line, "\r\n", " | ");
  replaceAll(line, "\n", " | ");
  replaceAll(line, "\r", " | ");
  return line;
}

}  // namespace pomelyn
