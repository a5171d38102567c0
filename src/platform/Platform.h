#pragma once

#include "platform/Clock.h"
#include "platform/Desktop.h"
#include "platform/PhotoDecoder.h"
#include "platform/WebHost.h"

namespace pomelyn {

// The platform the core runs on: made once by the process entry (the GTK backend, or a fake in
// unit tests) and handed to whatever needs it. It outlives everything it is handed to.
struct Platform {
  Clock& clock;
  Desktop& desktop;
  WebHost& webHost;
  PhotoDecoder& photoDecoder;
};

}  // namespace pomelyn
