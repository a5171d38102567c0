/*
 * Checks, decodes and rewrites UTF-8, and reads and writes hexadecimal digits. nextCodePoint holds
 * the rules for well-formed sequences; decode, isValidUtf8 and displayName loop over it and rely
 * on it to move pos forward even when it fails. percentDecode turns escapes into bytes first and
 * checks the whole result afterwards.
 */
#include "base/Text.h"

namespace pomelyn::text {

std::optional<char32_t> nextCodePoint(std::string_view bytes, size_t& pos) {
  const auto at = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  // The caller must ensure pos is inside bytes. Moving on by one now means each failure return
  // below leaves pos just past the lead byte.
  const size_t start = pos++;
  const unsigned char lead = at(start);
  if (lead < 0x80) return lead;

  size_t length;
  char32_t cp;
  char32_t min;
  // C0 and C1 could only begin overlong forms, and leads above F4 only values past U+10FFFF, so
  // neither has a branch.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, cp = lead & 0x1F, min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, cp = lead & 0x0F, min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, cp = lead & 0x07, min = 0x10000;
  } else {
    return std::nullopt;
  }
  if (bytes.size() - start < length) return std::nullopt;
  for (size_t i = 1; i < length; ++i) {
    const unsigned char next = at(start + i);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    // Each continuation byte adds six bits: E2 82 AC goes from 2 to 0x82 to 0x20AC.
    cp = (cp << 6) | (next & 0x3F);
  }
  // The minimum catches overlong forms the lead byte lets through: E0 80 80 yields 0, below 0x800.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  pos = start + length;
  return cp;
}

std::vector<char32_t> decode(std::string_view bytes, std::vector<size_t>* sizes) {
  std::vector<char32_t> out;
  // No code point takes less than one byte, so this is enough room.
  out.reserve(bytes.size());
  size_t pos = 0;
  while (pos < bytes.size()) {
    const size_t start = pos;
    out.push_back(nextCodePoint(bytes, pos).value_or(0xFFFD));
    if (sizes != nullptr) sizes->push_back(pos - start);
  }
  return out;
}

bool isValidUtf8(std::string_view bytes) {
  size_t pos = 0;
  while (pos < bytes.size()) {
    if (static_cast<unsigned char>(bytes[pos]) < 0x80) {
      ++pos;
    } else if (!nextCodePoint(bytes, pos)) {
      return false;
    }
  }
  return true;
}

namespace {
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

std::optional<std::string> percentDecode(std::string_view in, StrayPercent stray) {
  std::string out;
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '%') {
      out.push_back(in[i]);
      continue;
    }
    // Both digits must lie inside the input; %41 gives 4 * 16 + 1 = 65, the letter A.
    const int high = i + 2 < in.size() ? hexValue(in[i + 1]) : -1;
    const int low = high >= 0 ? hexValue(in[i + 2]) : -1;
    if (low < 0) {
      if (stray == StrayPercent::kFail) return std::nullopt;
      out.push_back('%');
      // Only the "%" is consumed, so what follows is read afresh: with kKeep, %%41 becomes %A.
      continue;
    }
    out.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  // Checked only now because one character may span several escapes, as in %C3%A9.
  if (!isValidUtf8(out)) return std::nullopt;
  return out;
}

namespace {

// Marks and overrides of the text's direction: shown as they stand, they would turn the rest of
// a name (and the text after it) around.
bool isDirectionControl(char32_t c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | c >> 6);
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    // Shifts bind tighter than the bitwise or: U+241B becomes E2 90 9B.
    out += static_cast<char>(0xE0 | c >> 12);
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | c >> 18);
    out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

std::string displayName(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  size_t pos = 0;
  while (pos < bytes.size()) {
    const size_t start = pos;
    const std::optional<char32_t> c = nextCodePoint(bytes, pos);
    // C1 controls are well-formed two-byte sequences, so both bytes together become one U+FFFD.
    if (!c || (*c >= 0x80 && *c < 0xA0)) {
      out += "\xEF\xBF\xBD";  // U+FFFD; nextCodePoint moved one byte on
    } else if (*c < 0x20) {
      appendUtf8(out, 0x2400 + *c);  // the control's picture: U+241B for ESC
    } else if (*c == 0x7F) {
      appendUtf8(out, 0x2421);
    } else if (!isDirectionControl(*c)) {
      out.append(bytes.substr(start, pos - start));
    }
  }
  return out;
}

void appendHex(std::string& out, unsigned char byte, bool upper) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  out += digits[byte >> 4];
  out += digits[byte & 0x0F];
}

}  // namespace pomelyn::text
