#pragma once

#include <string>
#include <string_view>

namespace pomelyn {

// Standard base64 (alphabet with "+" and "/", "=" padding, no line breaks).
std::string base64Encode(std::string_view bytes);

}  // namespace pomelyn
