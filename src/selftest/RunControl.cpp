/*
 * Sets a run's time limits and leads it to its exit. The timers are not cancelled here: the start
 * limit looks at `started` when it fires, while the watchdog calls the stopper in any case. quit()
 * lets a short delay pass before exit(), and `ended` keeps a delayed exit from acting twice.
 */
#include "selftest/RunControl.h"

namespace pomelyn {

void RunControl::start() {
  desktop.inhibitIdle("Pomelyn self-test");
  clock.after(startSeconds, [this] {
    if (started) return;
    stopper.stop("the page never started its self-test (nothing from it in " +
                     std::to_string(startSeconds) + " s; is js/selftest.js in index.html?)",
                 2);
  });
  clock.after(watchdogSeconds, [this] {
    stopper.stop("watchdog: no 'done' from the page in " + std::to_string(watchdogSeconds) + " s",
                 2);
  });
  // Runs on another thread while the main thread may be stuck: it gets the desktop by value
  // and reads nothing of this run.
  clock.afterInBackground(emergencySeconds, [desktop = &desktop] {
    // Due at 465 s, 45 s after the watchdog, which leaves the stopper time to end the run first.
    desktop->immediateExit(2, "SELFTEST watchdog: the app is stuck, exit 2\n");
  });
}

void RunControl::pageLoaded(const std::optional<std::string>& url) {
  if (loaded) return;
  loaded = true;
  log.note("page loaded: " + url.value_or("?"));
}

void RunControl::pageFailed(const std::string& description) {
  if (loaded) {
    log.note("a navigation failed: " + description);
    return;
  }
  stopper.stop("the page did not load: " + description, 1);
}

void RunControl::webContentCrashed() {
  // `started` and `loaded` stay set, so the reload is not noted as a first load.
  ++crashes;
  log.note("the web content process stopped (crash " + std::to_string(crashes) +
           "); the page reloads and the self-test starts again");
}

bool RunControl::finish() {
  if (finished) return false;
  finished = true;
  return true;
}

void RunControl::quit(int code) {
  if (ended) return;  // a quit request already ended the process
  exitCode = code;
  log.note("exit " + std::to_string(code));
  clock.after(quitDelaySeconds, [this, code] {
    if (!ended) exit(code);
  });
}

void RunControl::exit(int code) {
  // Set before the call, so that a delayed exit still pending finds it even where desktop.exit
  // returns.
  ended = true;
  desktop.exit(code);
}

}  // namespace pomelyn
