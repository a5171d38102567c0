// The result file "result.json" and the shell facts it carries.
#include <cmath>

#include "base/Files.h"
#include "base/Paths.h"
#include "selftest/SelfTest.h"

namespace pomelyn {
namespace {

// Rebuilds objects and arrays level by level and copies only the leaves. The root has depth 0; a
// value at maxDepth is kept and one a level deeper becomes null, which bounds this recursion and
// that of a later dump.
PageValue safe(const PageValue& value, int depth) {
  if (depth > SelfTest::maxDepth) return nullptr;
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
      // JSON has no notation for NaN or the infinities.
      return std::isfinite(value.get<double>()) ? value : PageValue(nullptr);
    case PageValue::value_t::binary:
    case PageValue::value_t::discarded:
    default:
      try {
        // The dumped text is returned as a string value, so such a member stays in the result as
        // readable text.
        return value.dump(-1, ' ', false, PageValue::error_handler_t::replace);
      } catch (...) {
        return "?";
      }
  }
}

// Cut toward zero; nonsense sizes count as none.
long long whole(double points) {
  // Converting NaN or an infinity to an integer is undefined, so both are caught before the cast;
  // 1279.9 gives 1279.
  if (!std::isfinite(points) || points <= 0) return 0;
  return static_cast<long long>(points);
}

}  // namespace

const char* const SelfTest::jsonFallback =
    "{\"ok\": false, \"error\": \"the result could not be written as JSON\"}";

// done() stores this map under "shell", replacing anything the page sent under that key.
PageValue SelfTest::shellInfo() const {
  Size size;
  double scale = 0;
  if (web != nullptr) {
    size = web->bounds();
    scale = web->scale();
    if (!std::isfinite(scale) || scale < 0) scale = 0;
  }
  const double elapsed = clock.now() - started;
  PageValue shell = PageValue::object();
  // Rounded to tenths of a second: 12.34 becomes 123.4, then 123, then 12.3.
  shell["seconds"] = std::round(elapsed * 10) / 10;  // halves away from zero
  shell["snaps"] = snaps;
  shell["snapFailures"] = snapFailures;
  shell["webContentCrashes"] = crashes;
  shell["window"] = std::to_string(whole(size.width)) + "x" + std::to_string(whole(size.height));
  shell["scale"] = scale;
  shell["os"] = desktop.osVersionText();
  shell["arch"] = arch;
  return shell;
}

PageValue SelfTest::jsonSafe(const PageValue& value) {
  return safe(value, 0);
}

std::string SelfTest::json(const PageValue& map, bool pretty) {
  try {
    const PageValue safeMap = jsonSafe(map);
    // A bare text, number or array is refused even though it is valid JSON, so a reader can count
    // on an object at the top.
    if (!safeMap.is_object()) return jsonFallback;
    // Objects keep their keys sorted by byte order, and "/" is never escaped by this writer.
    return safeMap.dump(pretty ? 2 : -1, ' ', false, PageValue::error_handler_t::replace);
  } catch (...) {
    return jsonFallback;
  }
}

void SelfTest::writeResult(const PageValue& map) {
  // A failed write is only noted: done() still logs the same result on one line, and the exit
  // status does not depend on the file.
  if (auto error = files::writeAtomically(paths::join(dir, "result.json"), json(map, true))) {
    note("result.json could not be written: " + *error);
  }
}

}  // namespace pomelyn
