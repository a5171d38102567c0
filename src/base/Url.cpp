/*
 * Cuts a URL into scheme, authority and path by its delimiters, without decoding or checking the
 * pieces, and compares texts with ASCII case folded. Query and fragment end the path and are not
 * kept.
 */
#include "base/Url.h"

#include <algorithm>

namespace pomelyn::urls {
namespace {

bool isAlpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isSchemeChar(char c) {
  return isAlpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

Parts split(std::string_view url) {
  Parts parts;
  std::string_view rest = url;
  const size_t colon = url.find(':');
  // In a/b:c the slash before the colon rules out a scheme, so the whole text is the path.
  if (colon != std::string_view::npos && colon > 0 && isAlpha(url[0]) &&
      std::all_of(url.begin(), url.begin() + static_cast<std::ptrdiff_t>(colon), isSchemeChar)) {
    parts.scheme = url.substr(0, colon);
    rest = url.substr(colon + 1);
  }
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const size_t end = std::min(rest.find_first_of("/?#"), rest.size());
    parts.authority = rest.substr(0, end);
    rest.remove_prefix(end);
  }
  parts.path = rest.substr(0, std::min(rest.find_first_of("?#"), rest.size()));
  return parts;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  // The size test comes first because std::equal reads as many characters from b as a has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace pomelyn::urls
