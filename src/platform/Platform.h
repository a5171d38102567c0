#pragma once

#include "platform/Desktop.h"

namespace pomelyn {

// The process-wide platform. Set once at start (the GTK backend, or a fake in unit tests)
// before any core operation runs; the core reaches the desktop and the clock through it.
Platform& platform();
void setPlatform(Platform* platform);

}  // namespace pomelyn
