#pragma once

#include <libintl.h>

#include <string>

namespace pomelyn {

// The gettext domain of the app's own texts (share/locale/<language>/LC_MESSAGES/pomelyn.mo).
inline constexpr const char* textDomain = "pomelyn";

// `text` in the user's language: the catalogue's translation, or `text` itself when there is
// none (the C and English locales). Every text a person reads goes through here.
inline std::string tr(const char* text) {
  return dgettext(textDomain, text);
}

// `text` translated, with its one "%s" replaced by `arg`.
inline std::string tr(const char* text, const std::string& arg) {
  std::string out = tr(text);
  if (const auto at = out.find("%s"); at != std::string::npos) out.replace(at, 2, arg);
  return out;
}

}  // namespace pomelyn

// Marks a text kept untranslated until it is shown (through tr), for the catalogue's template.
#define N_(text) text
