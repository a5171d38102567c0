#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/Desktop.h"
#include "platform/gtk/GtkClock.h"
#include "platform/gtk/GtkDesktop.h"
#include "platform/gtk/GtkWebHost.h"

namespace pomelyn::gtk {

// What the application does when the platform calls in. All on the main thread.
struct AppHooks {
  // Once, when launching has finished: before the first activation and before the first
  // files are handed over.
  std::function<void()> didFinishLaunching;
  // Files to open: from this launch's command line, or forwarded by a later launch.
  std::function<void(const std::vector<std::string>& paths)> openFiles;
  DesktopEvents desktop;
};

// The command line without "--selftest" and its folder, which the process entry reads itself
// before GApplication would refuse them as unknown options.
std::vector<std::string> withoutSelfTestArguments(const std::vector<std::string>& args);

// The GTK 4 / WebKitGTK platform: one per process.
class GtkPlatform {
 public:
  GtkPlatform() = default;
  GtkPlatform(const GtkPlatform&) = delete;
  GtkPlatform& operator=(const GtkPlatform&) = delete;

  Platform& platform() { return base; }
  GtkDesktop& desktop() { return desktopImpl; }

  // Runs the application until it quits and returns the exit status. A self-test run is its
  // own instance; a normal run is single-instance: a later launch hands its files to the first
  // over D-Bus and leaves.
  int run(const std::vector<std::string>& args, bool selfTest, AppHooks hooks);

 private:
  void launchOnce();
  void onActivate(GApplication*) noexcept;
  void onOpen(GApplication*, GFile** files, int count, const char* hint) noexcept;

  GtkClock clock;
  GtkDesktop desktopImpl;
  GtkWebHost webHost;
  Platform base{clock, desktopImpl, webHost};
  AppHooks hooks;
  bool launched = false;
};

}  // namespace pomelyn::gtk
