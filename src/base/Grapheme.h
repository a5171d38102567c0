#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pomelyn::grapheme {

// Splits UTF-8 text into user-perceived characters (extended grapheme clusters, UAX #29).
// Each byte that is not part of valid UTF-8 counts as one U+FFFD; the pieces, joined, give
// back `text` byte for byte.
std::vector<std::string_view> clusters(std::string_view text);

}  // namespace pomelyn::grapheme
