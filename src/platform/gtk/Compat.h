#pragma once

// Every difference between the GTK and WebKitGTK versions we build against lives here.
// Debian 12 ships GTK 4.8; newer GTK deprecates calls that 4.8 still needs.

#include <gtk/gtk.h>

#include <string>
#include <string_view>

namespace pomelyn::gtk::compat {

inline void loadCss(GtkCssProvider* provider, std::string_view css) {
#if GTK_CHECK_VERSION(4, 12, 0)
  gtk_css_provider_load_from_string(provider, std::string(css).c_str());
#else
  gtk_css_provider_load_from_data(provider, css.data(), static_cast<gssize>(css.size()));
#endif
}

// GtkFileChooserNative is what 4.8 has; GtkFileDialog replaces it from 4.10 on. Until 4.8 is
// gone we keep the one implementation and silence the deprecation where it applies.
#define POMELYN_BEGIN_FILE_CHOOSER G_GNUC_BEGIN_IGNORE_DEPRECATIONS
#define POMELYN_END_FILE_CHOOSER G_GNUC_END_IGNORE_DEPRECATIONS

// Likewise GtkMessageDialog, which GtkAlertDialog replaces from 4.10 on.
#define POMELYN_BEGIN_MESSAGE_DIALOG G_GNUC_BEGIN_IGNORE_DEPRECATIONS
#define POMELYN_END_MESSAGE_DIALOG G_GNUC_END_IGNORE_DEPRECATIONS

}  // namespace pomelyn::gtk::compat
