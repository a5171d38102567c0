#pragma once

#include <optional>
#include <string>

#include "platform/Clock.h"
#include "platform/PageValue.h"
#include "platform/WebHost.h"
#include "selftest/RunControl.h"
#include "selftest/SelfTestLog.h"
#include "selftest/Snapshots.h"

namespace pomelyn {

// Where the page's result goes: the run's owner completes it with the shell's facts, writes it
// and quits.
class RunFinisher {
 public:
  virtual void done(const std::optional<PageValue>& value) = 0;

 protected:
  ~RunFinisher() = default;
};

// The page's self-test messages ({action: "selftest", kind, ...}), read leniently: "log" lines
// go to the log, "snap" requests to the snapshots, "done" carries the result; anything else is
// noted and answered false. A console line "[selftest] done <result>" stands for a lost "done"
// once consoleFallbackSeconds have passed without one.
class SelfTestMessages {
 public:
  static constexpr double consoleFallbackSeconds = 5.0;

  // Everything handed in outlives the messages.
  SelfTestMessages(Clock& clock, SelfTestLog& log, RunControl& run, Snapshots& snapshots,
                   RunFinisher& finisher)
      : clock(clock), log(log), run(run), snapshots(snapshots), finisher(finisher) {}

  // Answers `reply` exactly once: at once, or for a snapshot when it is finished.
  void handle(const PageValue& body, Reply reply);

 private:
  void armConsoleFallback(const std::string& rest);

  Clock& clock;
  SelfTestLog& log;
  RunControl& run;
  Snapshots& snapshots;
  RunFinisher& finisher;
};

}  // namespace pomelyn
