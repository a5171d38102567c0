#include <memory>

#include "selftest/SelfTest.h"
#include "shell/AppDelegate.h"

namespace pomelyn {

const char* const AppDelegate::flushScript =
    "if (window.Pomelyn && Pomelyn.UI && Pomelyn.UI.flush) { await Pomelyn.UI.flush(); } "
    "return true;";

bool AppDelegate::applicationShouldTerminate() {
  if (SelfTest* selfTest = SelfTest::shared()) {
    selfTest->quitRequested();  // ends the process itself
    return false;
  }
  if (web == nullptr) return true;
  // A request while the page is still flushing joins the pending one: one flush, one end.
  if (quitting) return false;
  quitting = true;

  // Shared by the script's completion and the timer: the first to run ends the application,
  // the other finds the guard set.
  auto replied = std::make_shared<bool>(false);
  auto replyStep = [this, replied] {
    if (*replied) return;
    *replied = true;
    platform.desktop.terminate();
  };
  web->callAsync(flushScript, {}, [replyStep](bool) { replyStep(); });
  platform.clock.after(flushSeconds, replyStep);
  return false;
}

}  // namespace pomelyn
