#pragma once

#include <optional>
#include <string>

#include "base/Files.h"
#include "platform/Clock.h"
#include "platform/Desktop.h"
#include "platform/PageValue.h"

namespace pomelyn {

// The self-test log: "selftest.log" in the run folder, each line stamped with the seconds since
// the run started, and the same line on standard output after "SELFTEST ". Each line is one
// write per destination; a line that cannot be written is dropped silently. Main thread only.
class SelfTestLog {
 public:
  // `clock` and `desktop` outlive the log; `started` is the run's start, in the clock's seconds.
  SelfTestLog(Clock& clock, Desktop& desktop, double started)
      : clock(clock), desktop(desktop), started(started) {}

  // Starts the file at `path`: always a new file, never one found at that name (whatever is
  // there, a link planted to have the log overwrite its target say, is removed, not written
  // through). Until then, and when it cannot be made, lines go to standard output only.
  void open(const std::string& path);

  // A line of `kind` ("note", "log", "snap", "done"): in the file after the stamp (without the
  // kind for "log"), and on standard output as "SELFTEST <kind> <text>".
  void say(const std::string& kind, const std::string& text);
  void note(const std::string& text) { say("note", text); }
  // A line on standard output only.
  void out(const std::string& line);
  // "SELFTEST error " + message on standard error.
  void error(const std::string& message);

  // One line of text for any page value: texts as they are, other values as compact JSON;
  // CR LF, then LF, then CR become " | ".
  static std::string text(const PageValue& value);
  static std::string text(const std::optional<PageValue>& value) {
    return value ? text(*value) : std::string();
  }
  static std::string stamp(double elapsedSeconds);  // "%7.1fs"

 private:
  Clock& clock;
  Desktop& desktop;
  const double started;
  files::UniqueFd file;  // the open log file, or none
};

}  // namespace pomelyn
