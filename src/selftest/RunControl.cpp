// Run control: the time limits, the page's loading, crashes and the end of the run.
#include "selftest/SelfTest.h"

namespace pomelyn {
namespace {

PageValue appResult(const std::string& error, PageValue errors, PageValue shell) {
  PageValue result = PageValue::object();
  result["ok"] = false;
  result["platform"] = "mac";
  result["error"] = error;
  result["steps"] = PageValue::array();
  result["errors"] = std::move(errors);
  result["shell"] = std::move(shell);
  return result;
}

const char* const quitReason = "the app was asked to quit before the self-test finished";

}  // namespace

void SelfTest::start(WebView* view) {
  web = view;
  desktop.inhibitIdle("Pomelyn self-test");
  activity = true;

  clock.after(startSeconds, [this] {
    if (pageStarted) return;
    stop("the page never started its self-test (nothing from it in " +
             std::to_string(startSeconds) + " s; is js/selftest.js in index.html?)",
         2);
  });
  clock.after(watchdogSeconds, [this] {
    stop("watchdog: no 'done' from the page in " + std::to_string(watchdogSeconds) + " s", 2);
  });
  // Runs on another thread while the main thread may be stuck: it gets the desktop by value
  // and reads nothing of this run.
  clock.afterInBackground(emergencySeconds, [desktop = &desktop] {
    desktop->immediateExit(2, "SELFTEST watchdog: the app is stuck, exit 2\n");
  });
}

void SelfTest::stop(const std::string& reason, int code) {
  if (finished || ended) return;
  finished = true;
  exitCode = code;
  note("STOPPED: " + reason);
  writeResult(appResult(reason, PageValue::array({reason}), shellInfo()));
  out("SELFTEST stopped " + reason);
  // The picture shows what the page was doing when it was stopped; its outcome does not
  // change the exit status.
  snap("zz-stopped", [this, code](bool) { quit(code); });
}

void SelfTest::quit(int code) {
  if (ended) return;  // a quit request already ended the process
  exitCode = code;
  note("exit " + std::to_string(code));
  clock.after(quitDelaySeconds, [this, code] {
    if (!ended) exitNow(code);
  });
}

void SelfTest::quitRequested() {
  if (ended) return;
  if (!exitCode) {
    finished = true;
    exitCode = 2;
    note(std::string("STOPPED: ") + quitReason);
    writeResult(appResult(quitReason, PageValue::array(), shellInfo()));
  }
  exitNow(*exitCode);
}

void SelfTest::pageLoaded(const std::optional<std::string>& url) {
  if (loaded) return;
  loaded = true;
  note("page loaded: " + url.value_or("?"));
}

void SelfTest::pageFailed(const std::string& description) {
  if (loaded) {
    note("a navigation failed: " + description);
    return;
  }
  stop("the page did not load: " + description, 1);
}

void SelfTest::webContentCrashed() {
  ++crashes;
  note("the web content process stopped (crash " + std::to_string(crashes) +
       "); the page reloads and the self-test starts again");
}

}  // namespace pomelyn
