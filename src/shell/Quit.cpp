#include "base/Once.h"
#include "shell/AppDelegate.h"

namespace pomelyn {

bool AppDelegate::applicationShouldTerminate() {
  if (selfTest != nullptr) {
    selfTest->quitRequested();  // ends the process itself
    return false;
  }
  if (busy) {
    platform.desktop.exit(1);  // the alert's own end, come early
    return false;
  }
  if (web == nullptr) return true;
  // A request while the page is still flushing joins the pending one: one flush, one end.
  if (quitting) return false;
  quitting = true;

  // Shared by the script's completion and the timer: the first to run ends the application.
  const Once<> replyStep([desktop = &platform.desktop] { desktop->terminate(); });
  web->callAsync(flushScript, {}, [replyStep](bool) { replyStep(); });
  platform.clock.after(flushSeconds, replyStep);
  return false;
}

}  // namespace pomelyn
