#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pomelyn::text {

// Whether `bytes` is well-formed UTF-8 (no overlong forms, no surrogates, nothing above
// U+10FFFF).
bool isValidUtf8(std::string_view bytes);

// Reads one code point of well-formed UTF-8 at `pos` and moves `pos` past it; nothing (and
// `pos` moved by one byte) when the bytes there are not well-formed.
std::optional<char32_t> nextCodePoint(std::string_view bytes, size_t& pos);

// Decodes UTF-8 into code points; each byte that is not part of well-formed UTF-8 becomes one
// U+FFFD. `sizes` (when given) receives the byte length of each code point.
std::vector<char32_t> decode(std::string_view bytes, std::vector<size_t>* sizes = nullptr);

// `bytes` as text to show: well-formed UTF-8 stays as it is, and each byte that is not part of
// a well-formed sequence becomes U+FFFD, as GLib shows a file name that is not UTF-8. Control
// characters are made visible (C0 and DEL as their pictures, U+2400 to U+2421; C1 as U+FFFD)
// and the marks, embeddings, overrides and isolates of text direction are left out.
std::string displayName(std::string_view bytes);

// Appends `byte` as two hexadecimal digits, lower case unless `upper`.
void appendHex(std::string& out, unsigned char byte, bool upper = false);

// How a "%" that is not followed by two hexadecimal digits is taken.
enum class StrayPercent {
  kFail,  // the whole decoding fails
  kKeep,  // the "%" stands for itself, as URL parsers leave it
};

// Replaces every "%" and two hexadecimal digits (either case) with that byte. Nothing when a
// stray "%" is refused or when the decoded bytes are not UTF-8.
std::optional<std::string> percentDecode(std::string_view in, StrayPercent stray);

}  // namespace pomelyn::text
