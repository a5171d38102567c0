/*
 * Gathers the desktop's colour scheme, motion and language preferences from GTK's settings and the
 * desktop portal, and calls back when the combined answer changes. Starting takes a baseline from
 * GTK at once, then asks for the portal proxy asynchronously; once the proxy arrives, its signal
 * is connected and the current value is requested. The read's reply and later signals both store a
 * portal value, while GTK notifications go straight to the comparison of a fresh answer with the
 * last one. The destructor's cancellation keeps pending callbacks off the destroyed object.
 */
#include "platform/gtk/PrefsWatch.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace pomelyn::gtk {
namespace {

constexpr const char* appearance = "org.freedesktop.appearance";

// A value read through the portal comes wrapped in one or two variants.
GVariant* unwrap(GVariant* value) {
  // Takes over the caller's reference and returns one the caller must release. The inner value
  // holds its own reference, so the wrapper can go first; null passes through.
  while (value && g_variant_is_of_type(value, G_VARIANT_TYPE_VARIANT)) {
    GVariant* inner = g_variant_get_variant(value);
    g_variant_unref(value);
    value = inner;
  }
  return value;
}

// The user's languages as language tags: GLib's list of locale names ("de_AT.UTF-8", "de_AT",
// "de", "C"), keeping the plain ones, with "-" for "_"; "C" and "POSIX" are no language.
std::vector<std::string> userLanguages() {
  std::vector<std::string> tags;
  for (const char* const* name = g_get_language_names(); *name; ++name) {
    std::string tag = *name;
    // Names with an encoding or modifier are skipped because GLib also lists their plain forms:
    // "de_AT.UTF-8", "de_AT", "de", "C" give "de-AT", "de", in order of preference.
    if (tag.empty() || tag == "C" || tag == "POSIX" ||
        tag.find_first_of(".@") != std::string::npos) {
      continue;
    }
    for (char& c : tag) c = c == '_' ? '-' : c;
    if (std::find(tags.begin(), tags.end(), tag) == tags.end()) tags.push_back(tag);
  }
  return tags;
}

}  // namespace

PrefsWatch::~PrefsWatch() {
  if (cancel) {
    g_cancellable_cancel(cancel);
    g_object_unref(cancel);
  }
}

void PrefsWatch::start(std::function<void()> onChange) {
  // A second call is ignored, and its callback is dropped.
  if (cancel) return;
  changed = std::move(onChange);
  if (GtkSettings* settings = gtk_settings_get_default()) {
    gboolean dark = FALSE;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, nullptr);
    preferDark = dark;
    for (const char* name : {"notify::gtk-theme-name", "notify::gtk-enable-animations"}) {
      connections.push_back(connect<&PrefsWatch::onSetting>(G_OBJECT(settings), name, this));
    }
  }
  languages = userLanguages();
  // The baseline copies the languages, so they are read first. Without it, the first report would
  // announce a change that never happened.
  last = current();
  cancel = g_cancellable_new();
  // Where no portal runs, the proxy's first call fails and GTK's settings stand alone.
  g_dbus_proxy_new_for_bus(G_BUS_TYPE_SESSION, G_DBUS_PROXY_FLAGS_DO_NOT_LOAD_PROPERTIES, nullptr,
                           "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                           "org.freedesktop.portal.Settings", cancel, &PrefsWatch::onProxy, this);
}

void PrefsWatch::onProxy(GObject*, GAsyncResult* result, gpointer data) noexcept {
  GErrorHolder error;
  GDBusProxy* proxy = g_dbus_proxy_new_for_bus_finish(result, error.out());
  if (!proxy) return;  // cancelled (the watch is gone) or no session bus
  // The pointer is used only after the finish call succeeded: after a cancellation it may point to
  // a destroyed watch.
  auto* self = static_cast<PrefsWatch*>(data);
  self->portal = GObjectPtr<GDBusProxy>::adopt(proxy);
  // Connected before the read is sent, so a change made while the reply is under way is still
  // heard.
  self->connections.push_back(connect<&PrefsWatch::onPortalSignal>(proxy, "g-signal", self));
  g_dbus_proxy_call(proxy, "Read", g_variant_new("(ss)", appearance, "color-scheme"),
                    G_DBUS_CALL_FLAGS_NONE, 5000, self->cancel, &PrefsWatch::onRead, self);
}

void PrefsWatch::onRead(GObject* proxy, GAsyncResult* result, gpointer data) noexcept {
  GErrorHolder error;
  GVariant* reply = g_dbus_proxy_call_finish(G_DBUS_PROXY(proxy), result, error.out());
  // On failure, timeout (5 seconds) or cancellation the object is left alone and the portal value
  // stays as it was.
  if (!reply) return;
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  g_variant_unref(reply);
  static_cast<PrefsWatch*>(data)->portalScheme(value);
}

void PrefsWatch::onPortalSignal(GDBusProxy*, char*, char* signal, GVariant* parameters) noexcept {
  if (std::string_view(signal) != "SettingChanged" ||
      !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) {
    return;
  }
  const char* space = nullptr;
  const char* key = nullptr;
  GVariant* value = nullptr;
  // The two strings are borrowed from the parameters, but the value is a new reference: it is
  // either handed to portalScheme, which releases it, or released here.
  g_variant_get(parameters, "(&s&sv)", &space, &key, &value);
  if (std::string_view(space) == appearance && std::string_view(key) == "color-scheme") {
    portalScheme(value);
  } else {
    g_variant_unref(value);
  }
}

void PrefsWatch::portalScheme(GVariant* value) {
  value = unwrap(value);
  if (!value) return;
  // A value of another type leaves the previous portal value in place.
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) {
    portalValue = static_cast<int>(g_variant_get_uint32(value));
  }
  g_variant_unref(value);
  report();
}

DesktopPrefs PrefsWatch::current() const {
  DesktopPrefs prefs;
  // Only 1 and 2 decide the scheme. With 2, a dark GTK theme still gives light; 0 or an unknown
  // number such as 3 leaves the choice to GTK.
  if (portalValue == 1) {
    prefs.colorScheme = DesktopPrefs::Scheme::dark;
  } else if (portalValue == 2) {
    prefs.colorScheme = DesktopPrefs::Scheme::light;
  }
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return prefs;
  gboolean animations = TRUE;
  char* theme = nullptr;
  g_object_get(settings, "gtk-enable-animations", &animations, "gtk-theme-name", &theme, nullptr);
  const GCharPtr themeName(theme);
  const std::string_view name = theme ? theme : "";
  // The length check keeps the subtraction from wrapping: "Adwaita-dark" has 12 characters, so the
  // last five start at 7 and match.
  const bool darkTheme = name.size() >= 5 && (name.substr(name.size() - 5) == "-dark" ||
                                              name.substr(name.size() - 5) == ":dark");
  if (prefs.colorScheme == DesktopPrefs::Scheme::none && (preferDark || darkTheme)) {
    prefs.colorScheme = DesktopPrefs::Scheme::dark;
  }
  prefs.reducedMotion = !animations;
  prefs.languages = languages;
  return prefs;
}

void PrefsWatch::report() {
  const DesktopPrefs now = current();
  if (now == last) return;
  // Stored before the callback, so a report triggered from inside it compares with the new answer
  // and does not repeat the call.
  last = now;
  if (changed) guarded("desktop preferences", [&] { changed(); });
}

}  // namespace pomelyn::gtk
