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
#include "store/Store.h"

namespace pomelyn {

// The page's messages to the "pomelyn" handler, by their "action": "store", "ready", "haptic",
// "log" and "selftest". Read leniently, answered exactly once: at once, except a store message
// (when the store reports) and a self-test message (when the self-test says).
// A long value may come in parts, one message each, so that no single message holds up the main
// thread for long: {action: "store", op: "set", key, value, part, parts, upload}, where `value`
// is the part numbered `part` (from 0) of `parts`, and `upload` is the page's name for this
// value, new for each value; a set is a part only when it has all three fields. Parts must come
// in order; each is answered true once it is written to the value's temporary file, the last
// when the whole value is the key's entry on disk. A first part starts the key's value over,
// unless it names the upload under way, which is answered false like a later part out of order
// or of another upload: each drops what came of the key, as a whole value or a removal of the
// key does.
// Everything it is handed outlives it; `selfTest` is null in a normal run.
class Dispatcher {
 public:
  Dispatcher(Desktop& desktop, Store& store, PhotoIntake& photos, SelfTest* selfTest)
      : desktop(desktop), store(store), photos(photos), selfTest(selfTest) {}

  void dispatch(PageValue body, Reply reply);
  // Drops the values that were coming in parts, and their files: the page that sent them is gone.
  void pageGone();

  // The most values coming in parts that are kept at once; a new one beyond that drops the one
  // that has waited longest for its next part.
  static constexpr size_t maxUploads = 16;

 private:
  // A value coming in parts, under its key: the page's name for it, how many parts it has,
  // how many came, and the store's upload that holds them.
  struct Upload {
    std::string id;
    uint64_t count = 0;
    uint64_t received = 0;
    Store::UploadId file = 0;
    uint64_t touched = 0;  // when its last part came, in parts received
  };
  void dropUpload(const std::string& key);
  void storeAction(PageValue& body, const Reply& answer);
  void storePart(const std::string& key, PageValue& body, const Reply& answer);

  Desktop& desktop;
  Store& store;
  PhotoIntake& photos;
  SelfTest* const selfTest;
  std::unordered_map<std::string, Upload> uploads;
  uint64_t partsReceived = 0;
  // Expires with the dispatcher, for the store's reports that may come after it is gone.
  std::shared_ptr<int> lifetime = std::make_shared<int>(0);
};

}  // namespace pomelyn
