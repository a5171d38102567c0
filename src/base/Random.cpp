/*
 * Fills a buffer from getrandom and writes it as hex, two digits a byte, so 16 bytes give 32
 * characters.
 */
#include "base/Random.h"

#include <sys/random.h>

#include <cerrno>
#include <new>
#include <vector>

#include "base/Text.h"

namespace pomelyn::random {

std::optional<std::string> hexToken(size_t bytes) noexcept {
  try {
    std::vector<unsigned char> raw(bytes);
    size_t got = 0;
    while (got < raw.size()) {
      // One call may deliver fewer bytes than asked, so each further call fills only the rest.
      const ssize_t n = getrandom(raw.data() + got, raw.size() - got, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return std::nullopt;
      got += static_cast<size_t>(n);
    }
    std::string out;
    out.reserve(bytes * 2);
    for (unsigned char byte : raw) text::appendHex(out, byte);
    return out;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

}  // namespace pomelyn::random
