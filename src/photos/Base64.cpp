/*
 * Encodes whole 3-byte groups straight into a result sized in advance, then pads a last group for
 * the one or two bytes left over.
 */
#include "photos/Base64.h"

#include <cstdint>

#include "base/Files.h"

namespace pomelyn {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

inline void encodeGroup(const unsigned char* in, char* out) {
  const uint32_t group = (uint32_t{in[0]} << 16) | (uint32_t{in[1]} << 8) | in[2];
  // Needs no mask: the group has 24 bits, so only six remain.
  out[0] = kAlphabet[group >> 18];
  out[1] = kAlphabet[(group >> 12) & 0x3F];
  out[2] = kAlphabet[(group >> 6) & 0x3F];
  out[3] = kAlphabet[group & 0x3F];
}

}  // namespace

std::string base64Encode(std::string_view bytes) {
  const size_t size = bytes.size();
  // Rounds up to whole groups (4 bytes give 8 characters); the unchecked writes through `out` rely
  // on this size.
  std::string encoded = files::largeBuffer((size + 2) / 3 * 4);
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  char* out = encoded.data();

  // Four groups per round: fewer loop tests, and independent work the processor can overlap.
  size_t i = 0;
  for (; i + 12 <= size; i += 12, out += 16) {
    encodeGroup(in + i, out);
    encodeGroup(in + i + 3, out + 4);
    encodeGroup(in + i + 6, out + 8);
    encodeGroup(in + i + 9, out + 12);
  }
  for (; i + 3 <= size; i += 3, out += 4) encodeGroup(in + i, out);

  const size_t rest = size - i;
  if (rest > 0) {
    // Absent bytes count as zero and are not read: a lone 0x41 encodes as "QQAA", which the
    // padding turns into "QQ==".
    const unsigned char tail[3] = {in[i], static_cast<unsigned char>(rest > 1 ? in[i + 1] : 0), 0};
    encodeGroup(tail, out);
    out[3] = '=';
    if (rest == 1) out[2] = '=';
  }
  return encoded;
}

}  // namespace pomelyn
