#pragma once

#include "photos/Photos.h"
#include "platform/Desktop.h"
#include "platform/PageValue.h"
#include "platform/WebHost.h"
#include "selftest/SelfTest.h"
#include "store/Store.h"

namespace pomelyn {

// The page's messages to the "pomelyn" handler, by their "action": "store", "ready", "haptic",
// "log" and "selftest". Read leniently, answered exactly once: at once, except a store write
// (when its entry is on disk, or has failed) and a self-test message (when the self-test says).
// Everything it is handed outlives it; `selfTest` is null in a normal run.
class Dispatcher {
 public:
  Dispatcher(Desktop& desktop, Store& store, PhotoIntake& photos, SelfTest* selfTest)
      : desktop(desktop), store(store), photos(photos), selfTest(selfTest) {}

  void dispatch(PageValue body, Reply reply);

 private:
  Desktop& desktop;
  Store& store;
  PhotoIntake& photos;
  SelfTest* const selfTest;
};

}  // namespace pomelyn
