#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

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

  explicit PartsUpload(Store& store) : store(store) {}

  // One part of the value of `key`; a part without its number, count or text is out of order.
  void take(const std::string& key, std::optional<uint64_t> index, std::optional<uint64_t> count,
            const std::string& id, std::optional<std::string> value,
            std::function<void(bool stored)> done);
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
