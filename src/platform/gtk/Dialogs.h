#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "base/Once.h"
#include "platform/Desktop.h"
#include "platform/gtk/Handles.h"
#include "platform/gtk/MainWindow.h"

namespace pomelyn::gtk {

// The app's dialogs: About, alerts and the file chooser, each over the main window when there
// is one. The contracts are Desktop's.
class Dialogs {
 public:
  // `over` outlives the dialogs.
  explicit Dialogs(const MainWindow& over) : over(over) {}
  Dialogs(const Dialogs&) = delete;
  Dialogs& operator=(const Dialogs&) = delete;

  // The application the dialogs belong to (its icon, and an alert keeps it running), once it
  // exists.
  void attach(GtkApplication* application) { app = application; }

  void showAbout(const AboutInfo& info);
  void showAlert(const Alert& alert, std::function<void()> dismissed);
  void chooseFile(const FileChooserRequest& request,
                  std::function<void(std::optional<std::string> path)> completion);

 private:
  // One open file chooser.
  struct Chooser {
    explicit Chooser(std::function<void(std::optional<std::string>)> completion)
        : finish(std::move(completion), std::nullopt) {}
    // Exactly once: with the chosen path, or with nothing on cancel, on close and when the
    // dialog is dropped unanswered.
    Once<std::optional<std::string>> finish;
    GObjectPtr<GtkFileChooserNative> dialog;
    SignalConnection response;
  };
  // One alert on the screen.
  struct ShownAlert {
    std::function<void()> dismissed;
    GObjectPtr<GtkWidget> dialog;
    SignalConnection response;
  };

  void onChooserResponse(GtkNativeDialog* dialog, int response) noexcept;
  void onAlertResponse(GtkDialog* dialog, int response) noexcept;

  const MainWindow& over;
  GtkApplication* app = nullptr;     // owned by the process entry, outlives the dialogs' use
  GObjectPtr<GtkAboutDialog> about;  // made once, hidden on close
  std::map<GtkNativeDialog*, std::unique_ptr<Chooser>> choosers;
  std::map<GtkDialog*, std::unique_ptr<ShownAlert>> alerts;
};

}  // namespace pomelyn::gtk
