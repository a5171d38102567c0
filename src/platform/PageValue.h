#pragma once

// The value exchanged with the page: null, boolean, number, text, list, or map with
// text keys. Maps keep their keys sorted, which is the order every JSON text we write uses.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>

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

// The whole number of at least 0 at `key` of the map `body`; nothing when it is missing or none.
inline std::optional<uint64_t> pageCount(const PageValue& body, const char* key) {
  const PageValue* value = pageMember(body, key);
  if (value == nullptr || !value->is_number_integer() || value->get<int64_t>() < 0) {
    return std::nullopt;
  }
  return value->get<uint64_t>();
}

// The text at `key` of the map `body`, moved out of it, not copied: it may be a photo of tens of
// megabytes. Nothing when it is missing or no text.
inline std::optional<std::string> pageTakeText(PageValue& body, const char* key) {
  if (!body.is_object()) return std::nullopt;
  const auto it = body.find(key);
  if (it == body.end() || !it->is_string()) return std::nullopt;
  return std::move(it->get_ref<std::string&>());
}

}  // namespace pomelyn
