#pragma once

#include <optional>
#include <string_view>

// URL texts, split without decoding (scheme ":" ["//" authority] path ["?" query] ["#" fragment]).
namespace pomelyn::urls {

struct Parts {
  std::string_view scheme;                    // as written, no case folding; "" when it has none
  std::optional<std::string_view> authority;  // after "//", when there is one
  std::string_view path;                      // still percent-encoded, without query or fragment
};

// The parts of `url`. A scheme starts with a letter, then letters, digits, "+", "-" and "." up
// to the first ":"; a text without one is all authority (after "//") and path.
Parts split(std::string_view url);

// Whether `a` and `b` are the same ASCII text but for the case of letters.
bool equalsIgnoringCase(std::string_view a, std::string_view b);

}  // namespace pomelyn::urls
