#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "photos/Photos.h"
#include "platform/Desktop.h"
#include "platform/PageValue.h"
#include "platform/WebHost.h"
#include "selftest/SelfTest.h"
#include "store/PartsUpload.h"
#include "store/Store.h"

namespace pomelyn {

// The page's messages to the "pomelyn" handler, by their "action": "store", "ready", "haptic",
// "log" and "selftest". Read leniently, answered exactly once: at once, except a store message
// (when the store reports) and a self-test message (when the self-test says).
// A long value may come in parts, one message each: {action: "store", op: "set", key, value,
// part, parts, upload}, where `value` is the part numbered `part` (from 0) of `parts`, and
// `upload` is the page's name for this value; a set is a part only when it has all three fields.
// They are put together by PartsUpload (see there).
// Everything it is handed outlives it; `selfTest` is null in a normal run.
class Dispatcher {
 public:
  Dispatcher(Desktop& desktop, Store& store, PhotoIntake& photos, SelfTest* selfTest)
      : desktop(desktop), store(store), photos(photos), selfTest(selfTest), uploads(store) {}

  void dispatch(PageValue body, Reply reply);
  // Drops the values that were coming in parts, and their files: the page that sent them is gone.
  void pageGone();

 private:
  void storeAction(PageValue& body, const Reply& answer);

  Desktop& desktop;
  Store& store;
  PhotoIntake& photos;
  SelfTest* const selfTest;
  PartsUpload uploads;
};

}  // namespace pomelyn
