#include "platform/gtk/MainWindow.h"

#include <optional>
#include <utility>

#include "base/Translate.h"
#include "platform/gtk/Compat.h"
#include "platform/gtk/GtkWebView.h"
#include "platform/gtk/PictureTransfer.h"
#include "platform/gtk/WindowState.h"
#include "platform/gtk/WorkArea.h"
#include "platform/gtk/XdgPaths.h"

namespace pomelyn::gtk {

namespace {

// Logical pixels a window manager's title bar and borders take round a window, and the menu
// bar's height within it, as room to leave when the window is fitted to a screen: a little
// more than they take is a window a little smaller than it could be, a little less is one cut
// off by the screen's edge.
constexpr Extent kFrame{16, 40};
constexpr int kMenuBar = 32;

}  // namespace

MainWindow::MainWindow(std::function<void()> closeRequested)
    : closeRequested(std::move(closeRequested)) {}

MainWindow::~MainWindow() {
  if (saveSource != 0) g_source_remove(saveSource);
}

void MainWindow::create(GtkApplication* app, const WindowConfig& config, GtkWebView* view,
                        DesktopDelegate* events) {
  if (widget) return;
  web = view;
  delegate = events;
  widget = GObjectPtr<GtkWidget>::ref(gtk_application_window_new(app));
  GtkWindow* win = window();
  gtk_window_set_title(win, config.title.c_str());
  gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(win), TRUE);

  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
  auto css = GObjectPtr<GtkCssProvider>::adopt(gtk_css_provider_new());
  compat::loadCss(css.get(), "window.pomelyn-main { background-color: rgb(42, 24, 13); }");
  gtk_style_context_add_provider_for_display(gtk_widget_get_display(widget.get()),
                                             GTK_STYLE_PROVIDER(css.get()),
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  gtk_widget_add_css_class(widget.get(), "pomelyn-main");
  if (delegate) acceptPictureDrops(widget.get(), *delegate);

  const int contentWidth = static_cast<int>(config.contentSize.width);
  const int contentHeight = static_cast<int>(config.contentSize.height);
  const int minWidth = static_cast<int>(config.minimumSize.width);
  const int minHeight = static_cast<int>(config.minimumSize.height);
  if (web) {
    gtk_window_set_child(win, web->widget());
    gtk_widget_set_hexpand(web->widget(), TRUE);
    gtk_widget_set_vexpand(web->widget(), TRUE);
  }

  std::optional<WindowState> saved;
  if (!config.autosaveName.empty() && !config.fixedSize) {
    autosaveGroup = config.autosaveName;
    saved = loadWindowState(windowStateFile(), autosaveGroup);
  }
  // What the window may take of the screen: the monitor's work area less a window manager's
  // title bar and borders, which lie outside the window's own size (0: not known).
  Extent room;
  if (const auto area = workArea(gtk_widget_get_display(widget.get()))) {
    room = {area->width - kFrame.width, area->height - kFrame.height};
  }
  if (config.fixedSize) {
    // The self-test's web view is exactly its content size, whatever the screen.
    if (web) gtk_widget_set_size_request(web->widget(), contentWidth, contentHeight);
    gtk_window_set_resizable(win, FALSE);
  } else if (saved && saved->width > 0) {
    if (web) gtk_widget_set_size_request(web->widget(), minWidth, minHeight);
    // a size kept on a larger screen (or at a smaller scale) is made to fit this one
    const Extent size = fitWithin({saved->width, saved->height}, {}, room);
    gtk_window_set_default_size(win, size.width, size.height);
  } else if (web) {
    // First run: the web view asks for its content size, or as much of it as the screen has
    // room for, so the window grows by whatever the menu bar takes. Once shown, that window
    // size becomes the default size and the web view only asks for the minimum, so the user
    // can make the window smaller again.
    const Extent content = fitWithin({contentWidth, contentHeight}, {minWidth, minHeight},
                                     {room.width, room.height > 0 ? room.height - kMenuBar : 0});
    gtk_widget_set_size_request(web->widget(), content.width, content.height);
    relaxTo = {minWidth, minHeight};
    gtk_widget_add_tick_callback(
        web->widget(),
        [](GtkWidget* content, GdkFrameClock*, gpointer self) -> gboolean {
          if (gtk_widget_get_width(content) <= 0) return G_SOURCE_CONTINUE;
          static_cast<MainWindow*>(self)->relaxSizeRequest();
          return G_SOURCE_REMOVE;
        },
        this, nullptr);
  }
  if (saved && saved->maximized) gtk_window_maximize(win);
  if (saved && saved->fullscreen) gtk_window_fullscreen(win);

  connections.push_back(connect<&MainWindow::onCloseRequest>(win, "close-request", this));
  if (!autosaveGroup.empty()) {
    for (const char* property : {"notify::default-width", "notify::default-height",
                                 "notify::maximized", "notify::fullscreened"}) {
      connections.push_back(connect<&MainWindow::onStateChanged>(win, property, this));
    }
  }
  // named once mapped: the application window makes its menu bar when it is realized
  connections.push_back(connect<&MainWindow::onMapped>(widget.get(), "map", this));
  gtk_window_present(win);
}

gboolean MainWindow::onCloseRequest(GtkWindow*) noexcept {
  guarded("close request", [&] { closeRequested(); });
  return TRUE;  // the window stays until the application terminates
}

void MainWindow::present() {
  if (GtkWindow* win = window()) gtk_window_present(win);
}

void MainWindow::minimize() {
  if (GtkWindow* win = window()) gtk_window_minimize(win);
}

void MainWindow::toggleFullscreen() {
  if (GtkWindow* win = window()) {
    (gtk_window_is_fullscreen(win) ? gtk_window_unfullscreen : gtk_window_fullscreen)(win);
  }
}

void MainWindow::toggleMaximized() {
  if (GtkWindow* win = window()) {
    (gtk_window_is_maximized(win) ? gtk_window_unmaximize : gtk_window_maximize)(win);
  }
}

void MainWindow::focusContent() {
  GtkWindow* win = window();
  if (GtkWidget* content = win ? gtk_window_get_child(win) : nullptr) {
    gtk_widget_grab_focus(content);
  }
}

void MainWindow::copy() {
  if (web) web->editingCommand(WEBKIT_EDITING_COMMAND_COPY);
}

void MainWindow::paste() {
  if (web && !(delegate && widget && pastePicture(widget.get(), *delegate))) {
    web->editingCommand(WEBKIT_EDITING_COMMAND_PASTE);
  }
}

void MainWindow::selectAll() {
  if (web) web->editingCommand(WEBKIT_EDITING_COMMAND_SELECT_ALL);
}

void MainWindow::close() {
  saveStateNow();
  if (GtkWindow* win = window()) {
    connections.clear();
    gtk_window_destroy(win);
  }
  widget.reset();
}

void MainWindow::nameForScreenReaders() {
  // A screen reader says these names: without them it would say the widgets' type names.
  const auto label = [](GtkWidget* named, const std::string& name) {
    gtk_accessible_update_property(GTK_ACCESSIBLE(named), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                   name.c_str(), -1);
  };
  if (web) label(web->widget(), tr("Game"));
  if (!widget) return;
  // the application window's menu bar, there once the application has its menu
  for (GtkWidget* child = gtk_widget_get_first_child(widget.get()); child;
       child = gtk_widget_get_next_sibling(child)) {
    if (GTK_IS_POPOVER_MENU_BAR(child)) label(child, tr("Main menu"));
  }
}

void MainWindow::relaxSizeRequest() {
  GtkWindow* win = window();
  if (!win || !web) return;
  gtk_window_set_default_size(win, gtk_widget_get_width(widget.get()),
                              gtk_widget_get_height(widget.get()));
  gtk_widget_set_size_request(web->widget(), relaxTo.first, relaxTo.second);
}

void MainWindow::onStateChanged(GObject*, GParamSpec*) noexcept {
  // Coalesced: a drag-resize notifies many times a second; the state is written once it rests.
  if (saveSource != 0) return;
  saveSource = g_timeout_add(
      500,
      [](gpointer self) -> gboolean {
        auto* mainWindow = static_cast<MainWindow*>(self);
        mainWindow->saveSource = 0;
        mainWindow->saveStateNow();
        return G_SOURCE_REMOVE;
      },
      this);
}

void MainWindow::saveStateNow() {
  if (saveSource != 0) {
    g_source_remove(saveSource);
    saveSource = 0;
  }
  GtkWindow* win = window();
  if (!win || autosaveGroup.empty()) return;
  WindowState state;
  gtk_window_get_default_size(win, &state.width, &state.height);
  state.maximized = gtk_window_is_maximized(win);
  state.fullscreen = gtk_window_is_fullscreen(win);
  if (state.width <= 0 || state.height <= 0) return;
  saveWindowState(windowStateFile(), autosaveGroup, state);
}

}  // namespace pomelyn::gtk
