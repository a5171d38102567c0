/*
 * Builds a run's result as a JSON map and writes it to one file. write() goes through json(),
 * which dumps the depth-limited copy made by jsonSafe() instead of the caller's map. If copying or
 * dumping throws, or the map is no object, the fixed fallback text takes its place.
 */
#include "selftest/ResultFile.h"

#include <cmath>

#include "base/Files.h"

namespace pomelyn {
namespace {

PageValue safe(const PageValue& value, int depth) {
  // The root counts as depth 0, so a value at depth 512 is kept and one at 513 becomes null, with
  // all it holds.
  if (depth > ResultFile::maxDepth) return nullptr;
  switch (value.type()) {
    case PageValue::value_t::object: {
      PageValue out = PageValue::object();
      for (const auto& [key, member] : value.items()) out[key] = safe(member, depth + 1);
      return out;
    }
    case PageValue::value_t::array: {
      PageValue out = PageValue::array();
      for (const auto& element : value) out.push_back(safe(element, depth + 1));
      return out;
    }
    case PageValue::value_t::string:
    case PageValue::value_t::boolean:
    case PageValue::value_t::number_integer:
    case PageValue::value_t::number_unsigned:
    case PageValue::value_t::null:
      return value;
    case PageValue::value_t::number_float:
      return std::isfinite(value.get<double>()) ? value : PageValue(nullptr);
    case PageValue::value_t::binary:
    case PageValue::value_t::discarded:
    default:
      try {
        // Gives a string holding the dumped text, not a nested value.
        return value.dump(-1, ' ', false, PageValue::error_handler_t::replace);
      } catch (...) {
        return "?";
      }
  }
}

}  // namespace

const char* const ResultFile::jsonFallback =
    "{\"ok\": false, \"error\": \"the result could not be written as JSON\"}";

// `errors` is taken by value so that a caller can move its list in; it is stored as given, without
// a check that it is an array.
PageValue ResultFile::failure(const std::string& error, PageValue errors) {
  PageValue result = PageValue::object();
  result["ok"] = false;
  result["platform"] = "mac";
  result["error"] = error;
  result["steps"] = PageValue::array();
  result["errors"] = std::move(errors);
  return result;
}

PageValue ResultFile::jsonSafe(const PageValue& value) {
  return safe(value, 0);
}

std::string ResultFile::json(const PageValue& map, bool pretty) {
  try {
    const PageValue safeMap = jsonSafe(map);
    if (!safeMap.is_object()) return jsonFallback;
    // Objects keep their keys sorted by byte order, and "/" is never escaped by this writer.
    return safeMap.dump(pretty ? 2 : -1, ' ', false, PageValue::error_handler_t::replace);
  } catch (...) {
    return jsonFallback;
  }
}

// The fallback text counts as a normal write, so success does not prove that `map` itself was
// stored.
Status ResultFile::write(const PageValue& map) const {
  return files::writeAtomically(path, json(map, true));
}

}  // namespace pomelyn
