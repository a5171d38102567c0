#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pomelyn::grapheme {

// Splits UTF-8 text into user-perceived characters (extended grapheme clusters, UAX #29).
// Each byte that is not part of valid UTF-8 counts as one U+FFFD; the pieces, joined, give
// back `text` byte for byte.
std::vector<std::string_view> clusters(std::string_view text);

// Decodes UTF-8 into code points; each invalid byte becomes U+FFFD. `sizes` (when given)
// receives the byte length of each code point.
std::vector<char32_t> decode(std::string_view text, std::vector<size_t>* sizes = nullptr);

}  // namespace pomelyn::grapheme
