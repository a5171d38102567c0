// The process entry: decides the self-test from the command line, sets up the platform and
// the application delegate, and runs the event loop.

#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/Platform.h"
#include "platform/gtk/GtkPlatform.h"
#include "selftest/SelfTest.h"
#include "shell/AppDelegate.h"

using namespace pomelyn;

int main(int argc, char** argv) {
  // A closed standard output (a supervising script that went away) must not end the run.
  signal(SIGPIPE, SIG_IGN);

  gtk::GtkPlatform gtkPlatform;
  Platform& platform = gtkPlatform.platform();
  setPlatform(&platform);

  const std::vector<std::string> args(argv, argv + argc);
  gtk::GCharPtr cwd(g_get_current_dir());
  SelfTest::install(SelfTest::fromArguments(args, cwd.get()));

  if (!platform.desktop.resourceDir()) {
    platform.desktop.writeStderr("pomelyn: no resource folder at " + gtk::expectedResourceDir() +
                                 "\n");
    return 1;
  }
  setImageTypes(buildImageTypes(platform.desktop));

  // Lives for the whole run: the platform calls into it until the event loop returns.
  AppDelegate delegate(platform);

  gtk::AppHooks hooks;
  hooks.didFinishLaunching = [&] { delegate.applicationDidFinishLaunching(); };
  hooks.openFiles = [&](const std::vector<std::string>& paths) { delegate.application(paths); };
  hooks.desktop.shouldTerminate = [&] { return delegate.applicationShouldTerminate(); };
  hooks.desktop.menuCommand = [&](const std::optional<std::string>& word) {
    delegate.menuCmd(word);
  };
  hooks.desktop.showAbout = [&] { delegate.showAbout(); };

  return gtkPlatform.run(gtk::withoutSelfTestArguments(args), SelfTest::shared() != nullptr,
                         std::move(hooks));
}
