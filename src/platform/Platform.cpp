#include "platform/Platform.h"

#include <cstdlib>

namespace pomelyn {
namespace {
Platform* current = nullptr;
}

Platform& platform() {
  if (current == nullptr) std::abort();  // a programming error: set at start
  return *current;
}

void setPlatform(Platform* platform) {
  current = platform;
}

}  // namespace pomelyn
