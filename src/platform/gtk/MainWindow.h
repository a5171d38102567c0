#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/Desktop.h"
#include "platform/gtk/Handles.h"

namespace pomelyn::gtk {

class GtkWebView;

// The one main window around the web view: its size and state kept between runs (in the file
// of WindowState), the names a screen reader says, pictures dropped on it, and what the menu
// asks of it (the window commands, and the editing commands that go to the web view).
class MainWindow {
 public:
  // `closeRequested` is called when the user closes the window, which stays until close().
  explicit MainWindow(std::function<void()> closeRequested);
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // Makes the window of `app` around `web` (null: an empty window) and shows it; pictures
  // dropped or pasted on it go to `delegate` (null: none are taken). Once: later calls do
  // nothing.
  void create(GtkApplication* app, const WindowConfig& config, GtkWebView* web,
              DesktopDelegate* delegate);
  // The window; null before create() and after close().
  GtkWindow* window() const { return GTK_WINDOW(widget.get()); }

  void present();
  void minimize();
  void toggleFullscreen();
  void toggleMaximized();
  // Gives the keyboard focus back to the web view, away from the menu bar.
  void focusContent();
  void copy();
  // A picture or files on the clipboard are added as photos; anything else is pasted.
  void paste();
  void selectAll();

  // Writes the kept state now and destroys the window.
  void close();

 private:
  gboolean onCloseRequest(GtkWindow*) noexcept;
  void relaxSizeRequest();
  void nameForScreenReaders();
  void onMapped(GtkWidget*) noexcept { nameForScreenReaders(); }
  void onStateChanged(GObject*, GParamSpec*) noexcept;
  void saveStateNow();

  std::function<void()> closeRequested;
  GObjectPtr<GtkWidget> widget;
  GtkWebView* web = nullptr;
  DesktopDelegate* delegate = nullptr;
  std::string autosaveGroup;    // where the state is kept; empty: not kept
  std::pair<int, int> relaxTo;  // the web view's minimum size once the first size is shown
  guint saveSource = 0;         // the coalesced write of the state, when one is due
  std::vector<SignalConnection> connections;
};

}  // namespace pomelyn::gtk
