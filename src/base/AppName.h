#pragma once

namespace pomelyn {

// The application's display name.
inline constexpr const char* appName = "Pomelyn";

}  // namespace pomelyn
