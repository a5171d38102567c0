#include "platform/gtk/Dialogs.h"

#include <utility>

#include "base/AppName.h"
#include "base/Translate.h"
#include "platform/gtk/Compat.h"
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

void Dialogs::showAbout(const AboutInfo& info) {
  if (!about) {
    about = GObjectPtr<GtkAboutDialog>::ref(GTK_ABOUT_DIALOG(gtk_about_dialog_new()));
    gtk_window_set_hide_on_close(GTK_WINDOW(about.get()), TRUE);
    gtk_window_set_modal(GTK_WINDOW(about.get()), TRUE);
  }
  GtkAboutDialog* dialog = about.get();
  gtk_window_set_transient_for(GTK_WINDOW(dialog), over.window());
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

void Dialogs::showAlert(const Alert& alert, std::function<void()> dismissed) {
  if (gdk_display_get_default() == nullptr) {
    dismissed();  // nobody to read it: the caller has said it on standard error
    return;
  }
  auto shown = std::make_unique<ShownAlert>();
  shown->dismissed = std::move(dismissed);
  POMELYN_BEGIN_MESSAGE_DIALOG
  GtkWidget* dialog = gtk_message_dialog_new(over.window(), GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING,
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
  shown->response = connect<&Dialogs::onAlertResponse>(GTK_DIALOG(dialog), "response", this);
  alerts.emplace(GTK_DIALOG(dialog), std::move(shown));
  gtk_window_present(GTK_WINDOW(dialog));
}

void Dialogs::onAlertResponse(GtkDialog* dialog, int) noexcept {
  // Any answer dismisses it: the button, Escape, or the window closed.
  auto found = alerts.find(dialog);
  if (found == alerts.end()) return;
  std::unique_ptr<ShownAlert> shown = std::move(found->second);
  alerts.erase(found);
  shown->response.disconnect();
  gtk_window_destroy(GTK_WINDOW(dialog));
  guarded("alert dismissed", [&] { shown->dismissed(); });
}

void Dialogs::chooseFile(const FileChooserRequest& request,
                         std::function<void(std::optional<std::string>)> completion) {
  auto chooser = std::make_unique<Chooser>(std::move(completion));
  POMELYN_BEGIN_FILE_CHOOSER
  chooser->dialog = GObjectPtr<GtkFileChooserNative>::adopt(gtk_file_chooser_native_new(
      request.title.c_str(), over.window(), GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr));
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
  chooser->response = connect<&Dialogs::onChooserResponse>(native, "response", this);
  choosers.emplace(native, std::move(chooser));
  gtk_native_dialog_show(native);
}

void Dialogs::onChooserResponse(GtkNativeDialog* dialog, int response) noexcept {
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

}  // namespace pomelyn::gtk
