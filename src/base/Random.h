#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace pomelyn::random {

// `bytes` bytes from the system's cryptographic random generator (getrandom(2)), written as
// lower-case hexadecimal; nothing when the generator fails.
std::optional<std::string> hexToken(size_t bytes) noexcept;

}  // namespace pomelyn::random
