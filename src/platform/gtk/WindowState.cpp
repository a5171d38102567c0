#include "platform/gtk/WindowState.h"

#include <string>
#include <string_view>

#include "base/Files.h"
#include "base/Folders.h"
#include "base/Translate.h"
#include "platform/gtk/Compat.h"
#include "platform/gtk/GtkDesktop.h"
#include "platform/gtk/GtkWebView.h"
#include "platform/gtk/Handles.h"
#include "platform/gtk/PictureTransfer.h"
#include "platform/gtk/XdgPaths.h"

namespace pomelyn::gtk {

std::optional<WindowState> loadWindowState(const std::string& path, const std::string& group) {
  auto file = RefPtr<GKeyFile>::adopt(g_key_file_new());
  if (!loadKeyFile(file.get(), path, G_KEY_FILE_NONE)) return std::nullopt;
  if (!g_key_file_has_group(file.get(), group.c_str())) return std::nullopt;
  WindowState state;
  GErrorHolder error;
  const int width = g_key_file_get_integer(file.get(), group.c_str(), "width", error.out());
  const bool widthOk = !error;
  const int height = g_key_file_get_integer(file.get(), group.c_str(), "height", error.out());
  if (widthOk && !error && width > 0 && height > 0 && width <= 32767 && height <= 32767) {
    state.width = width;
    state.height = height;
  }
  state.maximized = g_key_file_get_boolean(file.get(), group.c_str(), "maximized", nullptr);
  state.fullscreen = g_key_file_get_boolean(file.get(), group.c_str(), "fullscreen", nullptr);
  return state;
}

bool saveWindowState(const std::string& path, const std::string& group, const WindowState& state) {
  auto file = RefPtr<GKeyFile>::adopt(g_key_file_new());
  loadKeyFile(file.get(), path, G_KEY_FILE_KEEP_COMMENTS);
  g_key_file_set_integer(file.get(), group.c_str(), "width", state.width);
  g_key_file_set_integer(file.get(), group.c_str(), "height", state.height);
  g_key_file_set_boolean(file.get(), group.c_str(), "maximized", state.maximized);
  g_key_file_set_boolean(file.get(), group.c_str(), "fullscreen", state.fullscreen);
  gsize length = 0;
  GCharPtr text(g_key_file_to_data(file.get(), &length, nullptr));
  GCharPtr folder(g_path_get_dirname(path.c_str()));
  GCharPtr name(g_path_get_basename(path.c_str()));
  // The folder is the app's own ($XDG_STATE_HOME/Pomelyn): private, as is the file.
  if (!text || !files::makePrivateFolder(folder.get(), folder.get()).ok()) return false;
  const std::string_view parts[] = {std::string_view(text.get(), length)};
  return files::writeAtomically(folder.get(), name.get(), parts,
                                "." + std::string(name.get()) + ".tmp-", files::privateFileMode)
      .ok();
}

void GtkDesktop::createWindow(const WindowConfig& config, WebView& view) {
  if (!app || window) return;
  web = webHost.find(view);
  window = GObjectPtr<GtkWidget>::ref(gtk_application_window_new(app));
  GtkWindow* win = mainWindow();
  gtk_window_set_title(win, config.title.c_str());
  gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(win), TRUE);

  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
  auto css = GObjectPtr<GtkCssProvider>::adopt(gtk_css_provider_new());
  compat::loadCss(css.get(), "window.pomelyn-main { background-color: rgb(42, 24, 13); }");
  gtk_style_context_add_provider_for_display(gtk_widget_get_display(window.get()),
                                             GTK_STYLE_PROVIDER(css.get()),
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  gtk_widget_add_css_class(window.get(), "pomelyn-main");
  if (delegate) acceptPictureDrops(window.get(), *delegate);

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
  if (config.fixedSize) {
    // The self-test's web view is exactly its content size, whatever the screen.
    if (web) gtk_widget_set_size_request(web->widget(), contentWidth, contentHeight);
    gtk_window_set_resizable(win, FALSE);
  } else if (saved && saved->width > 0) {
    if (web) gtk_widget_set_size_request(web->widget(), minWidth, minHeight);
    gtk_window_set_default_size(win, saved->width, saved->height);
  } else if (web) {
    // First run: the web view asks for its content size, so the window grows by whatever the
    // menu bar takes. Once shown, that window size becomes the default size and the web view
    // only asks for the minimum, so the user can make the window smaller again.
    gtk_widget_set_size_request(web->widget(), contentWidth, contentHeight);
    relaxTo = {minWidth, minHeight};
    gtk_widget_add_tick_callback(
        web->widget(),
        [](GtkWidget* widget, GdkFrameClock*, gpointer self) -> gboolean {
          if (gtk_widget_get_width(widget) <= 0) return G_SOURCE_CONTINUE;
          static_cast<GtkDesktop*>(self)->relaxSizeRequest();
          return G_SOURCE_REMOVE;
        },
        this, nullptr);
  }
  if (saved && saved->maximized) gtk_window_maximize(win);
  if (saved && saved->fullscreen) gtk_window_fullscreen(win);

  connections.push_back(connect<&GtkDesktop::onCloseRequest>(win, "close-request", this));
  if (!autosaveGroup.empty()) {
    for (const char* property : {"notify::default-width", "notify::default-height",
                                 "notify::maximized", "notify::fullscreened"}) {
      connections.push_back(connect<&GtkDesktop::onWindowStateChanged>(win, property, this));
    }
  }
  // named once mapped: the application window makes its menu bar when it is realized
  connections.push_back(connect<&GtkDesktop::onMapped>(window.get(), "map", this));
  gtk_window_present(win);
}

void GtkDesktop::nameForScreenReaders() {
  // A screen reader says these names: without them it would say the widgets' type names.
  const auto label = [](GtkWidget* widget, const std::string& name) {
    gtk_accessible_update_property(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                   name.c_str(), -1);
  };
  if (web) label(web->widget(), tr("Game"));
  if (!window) return;
  // the application window's menu bar, there once the application has its menu
  for (GtkWidget* child = gtk_widget_get_first_child(window.get()); child;
       child = gtk_widget_get_next_sibling(child)) {
    if (GTK_IS_POPOVER_MENU_BAR(child)) label(child, tr("Main menu"));
  }
}

void GtkDesktop::relaxSizeRequest() {
  GtkWindow* win = mainWindow();
  if (!win || !web) return;
  gtk_window_set_default_size(win, gtk_widget_get_width(window.get()),
                              gtk_widget_get_height(window.get()));
  gtk_widget_set_size_request(web->widget(), relaxTo.first, relaxTo.second);
}

void GtkDesktop::onWindowStateChanged(GObject*, GParamSpec*) noexcept {
  // Coalesced: a drag-resize notifies many times a second; the state is written once it rests.
  if (saveSource != 0) return;
  saveSource = g_timeout_add(
      500,
      [](gpointer self) -> gboolean {
        auto* desktop = static_cast<GtkDesktop*>(self);
        desktop->saveSource = 0;
        desktop->saveWindowStateNow();
        return G_SOURCE_REMOVE;
      },
      this);
}

void GtkDesktop::saveWindowStateNow() {
  if (saveSource != 0) {
    g_source_remove(saveSource);
    saveSource = 0;
  }
  GtkWindow* win = mainWindow();
  if (!win || autosaveGroup.empty()) return;
  WindowState state;
  gtk_window_get_default_size(win, &state.width, &state.height);
  state.maximized = gtk_window_is_maximized(win);
  state.fullscreen = gtk_window_is_fullscreen(win);
  if (state.width <= 0 || state.height <= 0) return;
  saveWindowState(windowStateFile(), autosaveGroup, state);
}

}  // namespace pomelyn::gtk
