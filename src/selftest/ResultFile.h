#pragma once

#include <string>

#include "base/Status.h"
#include "platform/PageValue.h"

namespace pomelyn {

// The run's result, "result.json": a map of the page's result and the shell's facts, written
// whole and atomically so that a reader never sees half of it.
class ResultFile {
 public:
  explicit ResultFile(std::string path) : path(std::move(path)) {}

  // Writes `map` as pretty JSON (see json), replacing the file.
  Status write(const PageValue& map) const;

  // A failed run's result: not ok, with `error`, no steps and `errors`.
  static PageValue failure(const std::string& error, PageValue errors);

  // A value every JSON writer accepts: NaN and infinities become null, values nested deeper
  // than `maxDepth` become null (so writing never exhausts the stack).
  static PageValue jsonSafe(const PageValue& value);
  static constexpr int maxDepth = 512;
  // The map as UTF-8 JSON with sorted keys and "/" unescaped, or `jsonFallback`. Bytes that
  // are not UTF-8 inside texts become U+FFFD rather than costing the whole result.
  static std::string json(const PageValue& map, bool pretty);
  static const char* const jsonFallback;

 private:
  std::string path;
};

}  // namespace pomelyn
