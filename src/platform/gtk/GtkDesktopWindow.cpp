// The main window, its kept size and state, and its dialogs: About, alerts and the file chooser.
#include <optional>
#include <utility>

#include "base/AppName.h"
#include "base/Translate.h"
#include "platform/gtk/Compat.h"
#include "platform/gtk/GtkDesktop.h"
#include "platform/gtk/GtkWebView.h"
#include "platform/gtk/PictureTransfer.h"
#include "platform/gtk/WindowState.h"
#include "platform/gtk/XdgPaths.h"

namespace pomelyn::gtk {
namespace {

// An installed prefix keeps the icon in share/icons, where the icon theme looks already; the build
// tree (or a prefix outside the desktop's data folders) keeps it at the same place beside the
// resource folder, which the theme learns here.
void findBundleIcons(GdkDisplay* display, const char* iconName) {
  GtkIconTheme* theme = gtk_icon_theme_get_for_display(display);
  if (gtk_icon_theme_has_icon(theme, iconName)) return;
  if (auto resources = findResourceDir()) {
    GCharPtr icons(g_canonicalize_filename("../icons", resources->c_str()));
    gtk_icon_theme_add_search_path(theme, icons.get());
  }
}

}  // namespace

void GtkDesktop::showAbout(const AboutInfo& info) {
  if (!about) {
    about = GObjectPtr<GtkAboutDialog>::ref(GTK_ABOUT_DIALOG(gtk_about_dialog_new()));
    gtk_window_set_hide_on_close(GTK_WINDOW(about.get()), TRUE);
    gtk_window_set_modal(GTK_WINDOW(about.get()), TRUE);
  }
  GtkAboutDialog* dialog = about.get();
  gtk_window_set_transient_for(GTK_WINDOW(dialog), mainWindow());
  gtk_about_dialog_set_program_name(dialog, info.name.c_str());
  gtk_about_dialog_set_version(dialog, info.version.c_str());
  if (app) {
    const char* icon = g_application_get_application_id(G_APPLICATION(app));
    findBundleIcons(gtk_widget_get_display(GTK_WIDGET(dialog)), icon);
    gtk_about_dialog_set_logo_icon_name(dialog, icon);
  }
  // The comments are what GtkAboutDialog shows centred in small dim text under the name.
  gtk_about_dialog_set_comments(dialog, info.credits.c_str());
  gtk_window_present(GTK_WINDOW(dialog));
}

void GtkDesktop::showAlert(const Alert& alert, std::function<void()> dismissed) {
  if (gdk_display_get_default() == nullptr) {
    dismissed();  // nobody to read it: the caller has said it on standard error
    return;
  }
  auto shown = std::make_unique<ShownAlert>();
  shown->dismissed = std::move(dismissed);
  POMELYN_BEGIN_MESSAGE_DIALOG
  GtkWidget* dialog = gtk_message_dialog_new(mainWindow(), GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING,
                                             GTK_BUTTONS_OK, "%s", alert.message.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", alert.detail.c_str());
  // The button is named by its label's text; its own name would add the mnemonic ("_OK OK").
  if (GtkWidget* ok = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK)) {
    gtk_accessible_reset_property(GTK_ACCESSIBLE(ok), GTK_ACCESSIBLE_PROPERTY_LABEL);
  }
  POMELYN_END_MESSAGE_DIALOG
  shown->dialog = GObjectPtr<GtkWidget>::ref(dialog);
  gtk_window_set_title(GTK_WINDOW(dialog), appName);
  // The application lasts while the dialog does, also when it is the only window.
  if (app) gtk_window_set_application(GTK_WINDOW(dialog), app);
  shown->response = connect<&GtkDesktop::onAlertResponse>(GTK_DIALOG(dialog), "response", this);
  alerts.emplace(GTK_DIALOG(dialog), std::move(shown));
  gtk_window_present(GTK_WINDOW(dialog));
}

void GtkDesktop::onAlertResponse(GtkDialog* dialog, int) noexcept {
  // Any answer dismisses it: the button, Escape, or the window closed.
  auto found = alerts.find(dialog);
  if (found == alerts.end()) return;
  std::unique_ptr<ShownAlert> shown = std::move(found->second);
  alerts.erase(found);
  shown->response.disconnect();
  gtk_window_destroy(GTK_WINDOW(dialog));
  guarded("alert dismissed", [&] { shown->dismissed(); });
}

void GtkDesktop::chooseFile(const FileChooserRequest& request,
                            std::function<void(std::optional<std::string>)> completion) {
  auto chooser = std::make_unique<Chooser>(std::move(completion));
  POMELYN_BEGIN_FILE_CHOOSER
  chooser->dialog = GObjectPtr<GtkFileChooserNative>::adopt(gtk_file_chooser_native_new(
      request.title.c_str(), mainWindow(), GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr));
  GtkFileChooser* files = GTK_FILE_CHOOSER(chooser->dialog.get());
  gtk_file_chooser_set_select_multiple(files, FALSE);
  if (!request.mimeTypes.empty()) {
    auto filter = GObjectPtr<GtkFileFilter>::adopt(gtk_file_filter_new());
    gtk_file_filter_set_name(filter.get(), tr("Photos").c_str());
    for (const auto& type : request.mimeTypes) {
      gtk_file_filter_add_mime_type(filter.get(), type.c_str());
    }
    gtk_file_chooser_add_filter(files, filter.get());
    gtk_file_chooser_set_filter(files, filter.get());
  }
  POMELYN_END_FILE_CHOOSER
  GtkNativeDialog* native = GTK_NATIVE_DIALOG(chooser->dialog.get());
  gtk_native_dialog_set_modal(native, TRUE);
  chooser->response = connect<&GtkDesktop::onChooserResponse>(native, "response", this);
  choosers.emplace(native, std::move(chooser));
  gtk_native_dialog_show(native);
}

void GtkDesktop::onChooserResponse(GtkNativeDialog* dialog, int response) noexcept {
  auto found = choosers.find(dialog);
  if (found == choosers.end()) return;
  std::unique_ptr<Chooser> chooser = std::move(found->second);
  choosers.erase(found);
  std::optional<std::string> path;
  if (response == GTK_RESPONSE_ACCEPT) {
    POMELYN_BEGIN_FILE_CHOOSER
    auto file = GObjectPtr<GFile>::adopt(gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog)));
    POMELYN_END_FILE_CHOOSER
    GCharPtr local(file ? g_file_get_path(file.get()) : nullptr);
    if (local) path = local.get();
  }
  guarded("file chooser completion", [&] { chooser->finish(std::move(path)); });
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
