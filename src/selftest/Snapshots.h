#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/WebHost.h"
#include "selftest/RunControl.h"
#include "selftest/SelfTestLog.h"

namespace pomelyn {

// Pictures of the web view as PNG files in the run folder, each finished exactly once: when the
// picture is written, or as failed when it cannot be or has not come within snapSeconds.
class Snapshots {
 public:
  static constexpr int snapSeconds = 20;

  // Everything handed in outlives the snapshots; pictures go to `dir`.
  Snapshots(Clock& clock, SelfTestLog& log, const RunControl& run, std::string dir)
      : clock(clock), log(log), run(run), dir(std::move(dir)) {}

  // The view pictures are taken of; none until the run starts.
  void setView(WebView* view) { web = view; }
  WebView* view() const { return web; }

  // Takes a picture into `name`.png (see fileName), then calls `then` with whether it was
  // written; never after the process has been told to end.
  void snap(const std::string& name, std::function<void(bool ok)> then);

  // The base file name for a requested name: the name trimmed, without ".png", with every
  // character but ASCII letters, digits, "-", "_" and "." as "_", at most 80 characters and no
  // leading dots; "snap-<number>" when nothing is left.
  static std::string fileName(const std::string& name, int number);
  // The picture's PNG bytes; nothing when it has none or they are empty.
  static std::optional<std::string> png(const Picture& picture);

  const std::vector<std::string>& snapshots() const { return taken; }
  const std::vector<std::string>& failedSnapshots() const { return failed; }

 private:
  void snapFailed(const std::string& base, const std::string& reason);
  // fileName's, except that an unnamed request never takes a "snap-N" name already used by a
  // finished or pending snapshot of this run.
  std::string baseName(const std::string& name) const;

  Clock& clock;
  SelfTestLog& log;
  const RunControl& run;
  const std::string dir;
  WebView* web = nullptr;
  std::vector<std::string> taken;
  std::vector<std::string> failed;
  std::multiset<std::string> pending;  // base names of snapshots not finished yet
};

}  // namespace pomelyn
