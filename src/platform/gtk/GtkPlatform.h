#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/CommandLine.h"
#include "platform/Platform.h"
#include "platform/gtk/GtkClock.h"
#include "platform/gtk/GtkDesktop.h"
#include "platform/gtk/GtkWebView.h"
#include "platform/vips/VipsDecoder.h"

namespace pomelyn::gtk {

// The GTK 4 / WebKitGTK platform: one per process.
class GtkPlatform {
 public:
  GtkPlatform() = default;
  GtkPlatform(const GtkPlatform&) = delete;
  GtkPlatform& operator=(const GtkPlatform&) = delete;

  Platform& platform() { return base; }

  // Runs the application until it quits and returns the exit status, reporting to `delegate`.
  // A self-test run is its own instance; a normal run is single-instance: a later launch hands
  // its files to the first over D-Bus and leaves.
  int run(const CommandLine& line, DesktopDelegate& delegate);

 private:
  void launchOnce();
  void onActivate(GApplication*) noexcept;
  void onOpen(GApplication*, GFile** files, int count, const char* hint) noexcept;

  GtkClock clock;
  GtkWebHost webHost;
  GtkDesktop desktopImpl{webHost};
  vips::VipsDecoder photoDecoder;
  Platform base{clock, desktopImpl, webHost, photoDecoder};
  DesktopDelegate* delegate = nullptr;
  bool launched = false;
};

}  // namespace pomelyn::gtk
