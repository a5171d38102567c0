// The process entry: reads the command line, sets up the platform, the self-test run (if any)
// and the application delegate, and runs the event loop.

#include <locale.h>
#include <signal.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/AppName.h"
#include "base/CommandLine.h"
#include "base/Translate.h"
#include "platform/gtk/GtkPlatform.h"
#include "platform/gtk/XdgPaths.h"
#include "selftest/SelfTest.h"
#include "shell/AppDelegate.h"

using namespace pomelyn;

int main(int argc, char** argv) {
  // A closed standard output (a supervising script that went away) must not end the run.
  signal(SIGPIPE, SIG_IGN);

  // The user's language for the app's own texts, from the catalogues beside the resource folder
  // (<prefix>/share/locale, the build tree's bundle/share/locale alike).
  setlocale(LC_ALL, "");
  bindtextdomain(textDomain, (gtk::expectedResourceDir() + "/../locale").c_str());
  bind_textdomain_codeset(textDomain, "UTF-8");

  gtk::GtkPlatform gtkPlatform;
  Platform& platform = gtkPlatform.platform();

  const CommandLine line = parseCommandLine(std::vector<std::string>(argv, argv + argc));
  gtk::GCharPtr cwd(g_get_current_dir());
  // Lives until the process ends: an ordinary exit leaves it in place, so platform callbacks
  // still on the stack find it.
  const std::unique_ptr<SelfTest> selfTest = SelfTest::fromCommandLine(line, cwd.get(), platform);

  if (!selfTest) {
    for (const std::string& option : line.unknownOptions) {
      platform.desktop.writeStderr("pomelyn: " + tr("ignoring unknown option %s", option) + "\n");
    }
    if (line.answer == CommandLine::Answer::help) {
      platform.desktop.writeStdout(usageText());
      return 0;
    }
    if (line.answer == CommandLine::Answer::version) {
      // A script that asks for the version must never take a placeholder for one.
      const std::optional<std::string> version = platform.desktop.bundleVersion();
      if (!version || version->empty()) {
        platform.desktop.writeStderr("pomelyn: " +
                                     tr("version unknown: could not read ShortVersion from %s",
                                        gtk::expectedResourceDir() + "/bundle.ini") +
                                     "\n");
        return 1;
      }
      platform.desktop.writeStdout(std::string(appName) + " " + *version + "\n");
      return 0;
    }
  }

  const std::optional<std::string> resources = platform.desktop.resourceDir();
  if (!resources) {
    platform.desktop.writeStderr(
        "pomelyn: " + tr("no resource folder at %s", gtk::expectedResourceDir()) + "\n");
    return 1;
  }
  // Without its web folder every request of the page fails and the window stays blank.
  const std::string web = *resources + "/web";
  if (!g_file_test(web.c_str(), G_FILE_TEST_IS_DIR)) {
    platform.desktop.writeStderr(
        "pomelyn: " + tr("the game's files are missing: no folder %s", web) + "\n");
    return 1;
  }

  // Lives for the whole run: the platform calls into it until the event loop returns.
  AppDelegate delegate(platform, selfTest.get());
  return gtkPlatform.run(line, delegate);
}
