#include "platform/gtk/GtkPlatform.h"

#include <glib-unix.h>
#include <signal.h>

#ifndef POMELYN_APP_ID
#define POMELYN_APP_ID "app.pomelyn.Pomelyn"
#endif

namespace pomelyn::gtk {

int GtkPlatform::run(const CommandLine& line, DesktopDelegate& events) {
  delegate = &events;
  auto flags = static_cast<GApplicationFlags>(G_APPLICATION_HANDLES_OPEN |
                                              (line.selfTest ? G_APPLICATION_NON_UNIQUE : 0));
  auto app = GObjectPtr<GtkApplication>::adopt(gtk_application_new(POMELYN_APP_ID, flags));
  desktopImpl.attach(app.get(), events);

  std::vector<SignalConnection> connections;
  connections.push_back(connect<&GtkPlatform::onActivate>(app.get(), "activate", this));
  connections.push_back(connect<&GtkPlatform::onOpen>(app.get(), "open", this));

  // A quit asked for from outside goes the same way as the Quit item.
  std::vector<guint> sources;
  for (int signum : {SIGINT, SIGTERM, SIGHUP}) {
    sources.push_back(g_unix_signal_add(
        signum,
        [](gpointer self) -> gboolean {
          static_cast<GtkPlatform*>(self)->desktopImpl.requestQuit();
          return G_SOURCE_CONTINUE;
        },
        this));
  }

  // GApplication gets the program, "--" and the files to open: never an option of ours or its own.
  const std::vector<std::string>& args = line.rest;
  std::vector<char*> argv;
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const int status =
      g_application_run(G_APPLICATION(app.get()), static_cast<int>(args.size()), argv.data());
  for (guint source : sources) g_source_remove(source);
  return status;
}

void GtkPlatform::launchOnce() {
  if (launched) return;
  launched = true;
  desktopImpl.watchPrefs();
  guarded("launch", [&] { delegate->applicationDidFinishLaunching(); });
}

void GtkPlatform::onActivate(GApplication*) noexcept {
  if (!launched) {
    launchOnce();
    return;  // the launch shows the window itself
  }
  desktopImpl.present();
}

void GtkPlatform::onOpen(GApplication*, GFile** files, int count, const char*) noexcept {
  // GApplication sends "open" instead of "activate" when launched with files: the launch
  // comes first all the same.
  launchOnce();
  std::vector<std::string> paths;
  for (int i = 0; i < count; ++i) {
    GCharPtr path(g_file_get_path(files[i]));
    if (path) paths.emplace_back(path.get());
  }
  if (paths.empty()) return;
  guarded("open files", [&] { delegate->application(paths); });
}

}  // namespace pomelyn::gtk
