#pragma once

// The value exchanged with the page: null, boolean, number, text, list, or map with
// text keys. Maps keep their keys sorted, which is the order every JSON text we write uses.
#include <nlohmann/json.hpp>
#include <string>

namespace pomelyn {

using PageValue = nlohmann::json;

// Lenient reading of the page's messages: the member `key` of the map `body`; null when `body`
// is no map or has no such member.
inline const PageValue* pageMember(const PageValue& body, const char* key) {
  if (!body.is_object()) return nullptr;
  const auto it = body.find(key);
  return it == body.end() ? nullptr : &*it;
}

// The text at `key` of the map `body`, or `fallback` when it is missing or no text.
inline std::string pageText(const PageValue& body, const char* key, const char* fallback = "") {
  const PageValue* value = pageMember(body, key);
  return value != nullptr && value->is_string() ? value->get<std::string>() : std::string(fallback);
}

}  // namespace pomelyn
