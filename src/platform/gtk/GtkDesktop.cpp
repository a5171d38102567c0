#include "platform/gtk/GtkDesktop.h"

#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/utsname.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <utility>

#include "base/Files.h"
#include "platform/gtk/Compat.h"
#include "platform/gtk/GlRenderer.h"
#include "platform/gtk/GtkWebHost.h"

namespace pomelyn::gtk {
namespace {

// Absolute value of an environment variable, or nothing when it is unset, empty or relative.
// Read each time: GLib's g_get_user_*_dir caches the first answer for the whole process.
std::optional<std::string> absoluteEnv(const char* name) {
  const char* value = g_getenv(name);
  if (!value || value[0] != '/') return std::nullopt;
  return std::string(value);
}

std::string withoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::optional<std::string> findResourceDir() {
  std::string path = expectedResourceDir();
  if (!g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) return std::nullopt;
  return path;
}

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

// Menu labels are mnemonics in GTK: a literal underscore is written twice.
std::string menuLabel(const std::string& title) {
  std::string label;
  for (char c : title) {
    if (c == '_') label += '_';
    label += c;
  }
  return label;
}

constexpr const char* actionNames[] = {"about",      "menuCmd",  "hide", "hideOthers", "showAll",
                                       "quit",       "close",    "copy", "paste",      "selectAll",
                                       "fullScreen", "minimize", "zoom"};

}  // namespace

struct GtkDesktop::Chooser {
  GObjectPtr<GtkFileChooserNative> dialog;
  std::function<void(std::optional<std::string>)> completion;
  SignalConnection response;
  // Exactly once: with the chosen path, or with nothing on cancel, on close and when the
  // dialog is dropped unanswered.
  void finish(std::optional<std::string> path) {
    if (!completion) return;
    auto done = std::exchange(completion, nullptr);
    guarded("file chooser completion", [&] { done(std::move(path)); });
  }
  ~Chooser() { finish(std::nullopt); }
};

std::optional<WindowState> loadWindowState(const std::string& path, const std::string& group) {
  auto file = RefPtr<GKeyFile>::adopt(g_key_file_new());
  if (!g_key_file_load_from_file(file.get(), path.c_str(), G_KEY_FILE_NONE, nullptr)) {
    return std::nullopt;
  }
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
  g_key_file_load_from_file(file.get(), path.c_str(), G_KEY_FILE_KEEP_COMMENTS, nullptr);
  g_key_file_set_integer(file.get(), group.c_str(), "width", state.width);
  g_key_file_set_integer(file.get(), group.c_str(), "height", state.height);
  g_key_file_set_boolean(file.get(), group.c_str(), "maximized", state.maximized);
  g_key_file_set_boolean(file.get(), group.c_str(), "fullscreen", state.fullscreen);
  GCharPtr folder(g_path_get_dirname(path.c_str()));
  if (g_mkdir_with_parents(folder.get(), 0700) != 0) return false;
  // g_key_file_save_to_file writes a temporary file and renames it over the old one.
  return g_key_file_save_to_file(file.get(), path.c_str(), nullptr);
}

std::optional<std::string> parsableAccelerator(const std::string& accel) {
  std::string text = accel;
  const size_t keyStart = accel.rfind('>') == std::string::npos ? 0 : accel.rfind('>') + 1;
  const std::string key = accel.substr(keyStart);
  if (key.size() == 1 && !g_ascii_isalnum(key[0])) {
    const char* name = gdk_keyval_name(gdk_unicode_to_keyval(static_cast<guint32>(key[0])));
    if (name) text = accel.substr(0, keyStart) + name;
  }
  guint keyval = 0;
  GdkModifierType modifiers{};
  if (!gtk_accelerator_parse(text.c_str(), &keyval, &modifiers)) return std::nullopt;
  return text;
}

std::string expectedResourceDir() {
  char exe[PATH_MAX];
  if (!realpath("/proc/self/exe", exe)) return "../share/pomelyn";
  GCharPtr dir(g_path_get_dirname(exe));
  GCharPtr path(g_canonicalize_filename("../share/pomelyn", dir.get()));
  return path.get();
}

std::string windowStateFile() {
  std::string base = absoluteEnv("XDG_STATE_HOME")
                         .value_or(withoutTrailingSlash(g_get_home_dir()) + "/.local/state");
  return withoutTrailingSlash(base) + "/Pomelyn/window.ini";
}

std::string osVersionText(const std::optional<std::string>& prettyName,
                          const std::string& release) {
  const std::string kernel = release.empty() ? "Linux" : "Linux " + release;
  if (!prettyName || prettyName->empty()) return kernel;
  return *prettyName + ", " + kernel;
}

GtkDesktop::GtkDesktop() : resources(findResourceDir()) {}

GtkDesktop::~GtkDesktop() {
  if (saveSource != 0) g_source_remove(saveSource);
}

void GtkDesktop::attach(GtkApplication* application, DesktopDelegate& events) {
  app = application;
  delegate = &events;
  addActions();
}

void GtkDesktop::addActions() {
  for (const char* name : actionNames) {
    const bool takesWord = std::string_view(name) == "menuCmd";
    auto action = GObjectPtr<GSimpleAction>::adopt(
        g_simple_action_new(name, takesWord ? G_VARIANT_TYPE_STRING : nullptr));
    // The desktop has no "hide the other applications": the item stays, greyed out.
    if (std::string_view(name) == "hideOthers") {
      g_simple_action_set_enabled(action.get(), FALSE);
    }
    connections.push_back(connect<&GtkDesktop::onAction>(action.get(), "activate", this));
    g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(action.get()));
  }
}

void GtkDesktop::onAction(GSimpleAction* action, GVariant* parameter) noexcept {
  const std::string_view name = g_action_get_name(G_ACTION(action));
  GtkWindow* win = mainWindow();
  guarded("menu action", [&] {
    if (name == "menuCmd") {
      std::optional<std::string> word;
      if (parameter && g_variant_is_of_type(parameter, G_VARIANT_TYPE_STRING)) {
        word = g_variant_get_string(parameter, nullptr);
      }
      if (delegate) delegate->menuCmd(word);
    } else if (name == "about") {
      if (delegate) delegate->showAbout();
    } else if (name == "quit" || name == "close") {
      requestQuit();
    } else if (name == "hide" || name == "minimize") {
      if (win) gtk_window_minimize(win);
    } else if (name == "showAll") {
      present();
    } else if (name == "fullScreen") {
      if (win) {
        if (gtk_window_is_fullscreen(win)) {
          gtk_window_unfullscreen(win);
        } else {
          gtk_window_fullscreen(win);
        }
      }
    } else if (name == "zoom") {
      if (win) {
        if (gtk_window_is_maximized(win)) {
          gtk_window_unmaximize(win);
        } else {
          gtk_window_maximize(win);
        }
      }
    } else if (web && name == "copy") {
      web->editingCommand(WEBKIT_EDITING_COMMAND_COPY);
    } else if (web && name == "paste") {
      web->editingCommand(WEBKIT_EDITING_COMMAND_PASTE);
    } else if (web && name == "selectAll") {
      web->editingCommand(WEBKIT_EDITING_COMMAND_SELECT_ALL);
    }
  });
}

void GtkDesktop::requestQuit() {
  if (terminated) return;
  const bool now = guarded("quit request", true,
                           [&] { return !delegate || delegate->applicationShouldTerminate(); });
  if (now) terminate();
}

std::string GtkDesktop::homeDir() const {
  return withoutTrailingSlash(g_get_home_dir());
}

std::string GtkDesktop::tmpDir() const {
  return withoutTrailingSlash(g_get_tmp_dir());
}

std::string GtkDesktop::dataHome() const {
  return withoutTrailingSlash(absoluteEnv("XDG_DATA_HOME").value_or(homeDir() + "/.local/share"));
}

std::optional<std::string> GtkDesktop::bundleVersion() const {
  if (!resources) return std::nullopt;
  auto file = RefPtr<GKeyFile>::adopt(g_key_file_new());
  const std::string path = *resources + "/bundle.ini";
  if (!g_key_file_load_from_file(file.get(), path.c_str(), G_KEY_FILE_NONE, nullptr)) {
    return std::nullopt;
  }
  GCharPtr version(g_key_file_get_string(file.get(), "Bundle", "ShortVersion", nullptr));
  if (!version) return std::nullopt;
  return std::string(version.get());
}

std::optional<std::string> GtkDesktop::glRenderer() const {
  return currentGlRenderer();
}

std::string GtkDesktop::osVersionText() const {
  GCharPtr pretty(g_get_os_info(G_OS_INFO_KEY_PRETTY_NAME));
  struct utsname names {};
  const std::string release = uname(&names) == 0 ? names.release : "";
  return pomelyn::gtk::osVersionText(
      pretty ? std::optional<std::string>(pretty.get()) : std::nullopt, release);
}

std::optional<std::string> GtkDesktop::mimeTypeForFileName(const std::string& fileName) const {
  gboolean uncertain = TRUE;
  GCharPtr type(g_content_type_guess(fileName.c_str(), nullptr, 0, &uncertain));
  if (!type || uncertain || g_content_type_is_unknown(type.get())) return std::nullopt;
  GCharPtr mime(g_content_type_get_mime_type(type.get()));
  if (!mime || std::string_view(mime.get()) == "application/octet-stream") return std::nullopt;
  return std::string(mime.get());
}

bool GtkDesktop::knowsMimeType(const std::string& mimeType) const {
  if (!registeredTypes) {
    registeredTypes.emplace();
    GList* types = g_content_types_get_registered();
    for (GList* it = types; it; it = it->next) {
      GCharPtr mime(g_content_type_get_mime_type(static_cast<const char*>(it->data)));
      if (mime) registeredTypes->insert(mime.get());
    }
    g_list_free_full(types, g_free);
  }
  return registeredTypes->count(mimeType) > 0;
}

namespace {
void openSystemLog() {
  static bool opened = false;
  if (!opened) {
    openlog("pomelyn", LOG_PID, LOG_USER);
    opened = true;
  }
}
}  // namespace

void GtkDesktop::systemLog(const std::string& text) {
  openSystemLog();
  syslog(LOG_INFO, "Pomelyn page: %s", text.c_str());
}

void GtkDesktop::systemNote(const std::string& text) {
  openSystemLog();
  syslog(LOG_NOTICE, "%s", text.c_str());
}

void GtkDesktop::openExternal(const std::string& uri) {
  GdkDisplay* display = gdk_display_get_default();
  auto context =
      display ? GObjectPtr<GdkAppLaunchContext>::adopt(gdk_display_get_app_launch_context(display))
              : GObjectPtr<GdkAppLaunchContext>();
  g_app_info_launch_default_for_uri_async(uri.c_str(), G_APP_LAUNCH_CONTEXT(context.get()), nullptr,
                                          nullptr, nullptr);
}

void GtkDesktop::inhibitIdle(const std::string& reason) {
  if (!app) return;
  // The cookie is kept for the rest of the process: the inhibition ends with it. 0 means the
  // session offers no inhibition, which is fine.
  gtk_application_inhibit(app, mainWindow(),
                          static_cast<GtkApplicationInhibitFlags>(GTK_APPLICATION_INHIBIT_IDLE |
                                                                  GTK_APPLICATION_INHIBIT_SUSPEND),
                          reason.c_str());
}

void GtkDesktop::writeStdout(std::string_view bytes) {
  files::writeAll(STDOUT_FILENO, bytes);  // a closed pipe or a full disk: dropped
}

void GtkDesktop::writeStderr(std::string_view bytes) {
  files::writeAll(STDERR_FILENO, bytes);
}

void GtkDesktop::exit(int code) {
  std::exit(code);
}

void GtkDesktop::immediateExit(int code, std::string_view line) {
  // Async-signal-safe only: this may run while the main thread holds any lock.
  size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  _exit(code);
}

void GtkDesktop::installMenuBar(const std::vector<Menu>& menus) {
  if (!app) return;
  auto bar = GObjectPtr<GMenu>::adopt(g_menu_new());
  for (const Menu& menu : menus) {
    auto submenu = GObjectPtr<GMenu>::adopt(g_menu_new());
    // Separators split a menu into sections, which GTK draws with a line between them.
    auto section = GObjectPtr<GMenu>::adopt(g_menu_new());
    auto closeSection = [&] {
      if (g_menu_model_get_n_items(G_MENU_MODEL(section.get())) > 0) {
        g_menu_append_section(submenu.get(), nullptr, G_MENU_MODEL(section.get()));
      }
      section = GObjectPtr<GMenu>::adopt(g_menu_new());
    };
    for (const MenuItem& item : menu.items) {
      if (item.separator) {
        closeSection();
        continue;
      }
      const std::string action = "app." + item.action;
      auto entry =
          GObjectPtr<GMenuItem>::adopt(g_menu_item_new(menuLabel(item.title).c_str(), nullptr));
      GVariant* target =
          item.represented ? g_variant_new_string(item.represented->c_str()) : nullptr;
      g_menu_item_set_action_and_target_value(entry.get(), action.c_str(), target);
      g_menu_append_item(section.get(), entry.get());
      if (auto accel = parsableAccelerator(item.accel); accel && !item.accel.empty()) {
        auto word = item.represented ? RefPtr<GVariant>::adopt(g_variant_ref_sink(
                                           g_variant_new_string(item.represented->c_str())))
                                     : RefPtr<GVariant>();
        GCharPtr detailed(g_action_print_detailed_name(action.c_str(), word.get()));
        const char* accels[] = {accel->c_str(), nullptr};
        gtk_application_set_accels_for_action(app, detailed.get(), accels);
      }
      if (!item.enabled) {
        GAction* found = g_action_map_lookup_action(G_ACTION_MAP(app), item.action.c_str());
        if (found && G_IS_SIMPLE_ACTION(found) && item.action != "menuCmd") {
          g_simple_action_set_enabled(G_SIMPLE_ACTION(found), FALSE);
        }
      }
    }
    closeSection();
    g_menu_append_submenu(bar.get(), menuLabel(menu.title).c_str(), G_MENU_MODEL(submenu.get()));
  }
  gtk_application_set_menubar(app, G_MENU_MODEL(bar.get()));
}

void GtkDesktop::createWindow(const WindowConfig& config, WebView& view) {
  if (!app || window) return;
  web = dynamic_cast<GtkWebView*>(&view);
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
  gtk_window_present(win);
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

void GtkDesktop::present() {
  if (GtkWindow* win = mainWindow()) gtk_window_present(win);
}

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

void GtkDesktop::chooseFile(const FileChooserRequest& request,
                            std::function<void(std::optional<std::string>)> completion) {
  auto chooser = std::make_unique<Chooser>();
  chooser->completion = std::move(completion);
  POMELYN_BEGIN_FILE_CHOOSER
  chooser->dialog = GObjectPtr<GtkFileChooserNative>::adopt(gtk_file_chooser_native_new(
      request.title.c_str(), mainWindow(), GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr));
  GtkFileChooser* files = GTK_FILE_CHOOSER(chooser->dialog.get());
  gtk_file_chooser_set_select_multiple(files, FALSE);
  if (!request.mimeTypes.empty()) {
    auto filter = GObjectPtr<GtkFileFilter>::adopt(gtk_file_filter_new());
    gtk_file_filter_set_name(filter.get(), "Photos");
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
  chooser->finish(std::move(path));
}

void GtkDesktop::terminate() {
  if (terminated) return;
  terminated = true;
  saveWindowStateNow();
  if (GtkWindow* win = mainWindow()) {
    connections.clear();
    gtk_window_destroy(win);
  }
  window.reset();
  if (app) g_application_quit(G_APPLICATION(app));
}

}  // namespace pomelyn::gtk
