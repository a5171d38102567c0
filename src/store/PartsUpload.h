#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "platform/PageValue.h"
#include "store/Store.h"

namespace pomelyn {

// Values that the page sends in parts, put together per key in the store's uploads, so that no
// single message holds up the main thread for long. A value comes as parts numbered from 0 of
// `count`, under the page's name for it (`id`, new for each value). Parts must come in order;
// each is answered true once it is written to the value's temporary file, the last when the
// whole value is the key's entry on disk. A first part starts the key's value over, unless it
// names the upload under way, which is answered false like a later part out of order or of
// another upload: each drops what came of the key. Main thread only; the store outlives it.
class PartsUpload {
 public:
  // The most values coming in parts that are kept at once; a new one beyond that drops the one
  // that has waited longest for its next part.
  static constexpr size_t maxUploads = 16;

  // One part as a set message carries it: `value` is the part numbered `part` (from 0) of
  // `parts`, and `upload` the page's name for the value. A number or text that is missing or of
  // another kind comes as nothing (an empty name), and the part is then out of order.
  struct Part {
    std::optional<uint64_t> index;
    std::optional<uint64_t> count;
    std::string upload;
    std::optional<std::string> value;
  };

  explicit PartsUpload(Store& store) : store(store) {}

  // The part that the set message `body` is, its value moved out of the body; nothing when the
  // body lacks any of `part`, `parts` and `upload`: it is then a whole value, and those of the
  // three it has are fields like any other.
  static std::optional<Part> read(PageValue& body);

  // Takes `part` of the value of `key`.
  void take(const std::string& key, Part part, std::function<void(bool stored)> done);
  // Drops what came of `key` (a whole value or a removal of the key replaces it).
  void drop(const std::string& key);
  // Drops every value coming in parts, and their files: the page that sent them is gone.
  void dropAll();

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

  Store& store;
  std::unordered_map<std::string, Upload> uploads;
  uint64_t partsReceived = 0;
  // Expires with the uploads, for the store's reports that may come after they are gone.
  std::shared_ptr<int> lifetime = std::make_shared<int>(0);
};

}  // namespace pomelyn
