#include "store/PartsUpload.h"

#include <algorithm>
#include <utility>

namespace pomelyn {

void PartsUpload::drop(const std::string& key) {
  const auto found = uploads.find(key);
  if (found == uploads.end()) return;
  store.dropUpload(found->second.file);
  uploads.erase(found);
}

void PartsUpload::dropAll() {
  for (const auto& [key, upload] : uploads) store.dropUpload(upload.file);
  uploads.clear();
}

std::optional<PartsUpload::Part> PartsUpload::read(PageValue& body) {
  if (!body.contains("part") || !body.contains("parts") || !body.contains("upload")) {
    return std::nullopt;
  }
  return Part{pageCount(body, "part"), pageCount(body, "parts"), pageText(body, "upload"),
              pageTakeText(body, "value")};
}

void PartsUpload::take(const std::string& key, Part part, std::function<void(bool stored)> done) {
  auto& [index, count, id, value] = part;
  auto found = uploads.find(key);
  // A first part starts the value over, whatever came of the key before; but one under the name
  // of the upload under way is a second sender, whose parts could interleave with the first's.
  if (index == 0 && count && *count > 0 && value &&
      (found == uploads.end() || found->second.id != id)) {
    if (found == uploads.end() && uploads.size() >= maxUploads) {
      drop(std::min_element(uploads.begin(), uploads.end(), [](auto& a, auto& b) {
             return a.second.touched < b.second.touched;
           })->first);
    }
    drop(key);
    found = uploads.emplace(key, Upload{id, *count, 0, store.beginUpload(key), 0}).first;
  }
  const bool next = found != uploads.end() && index && value && found->second.id == id &&
                    count == found->second.count && *index == found->second.received;
  if (!next) {
    drop(key);
    return done(false);
  }
  Upload& upload = found->second;
  upload.touched = ++partsReceived;
  const Store::UploadId file = upload.file;
  if (++upload.received < upload.count) {
    // Answered once the part is in the file, so that a page that awaits each part never has
    // more than one of them in memory here.
    store.appendPart(file, std::move(*value),
                     [this, alive = std::weak_ptr<int>(lifetime), done, key, file](bool stored) {
                       if (!stored && alive.lock()) {
                         if (const auto at = uploads.find(key);
                             at != uploads.end() && at->second.file == file) {
                           uploads.erase(at);
                         }
                         store.dropUpload(file);
                       }
                       done(stored);
                     });
    return;
  }
  uploads.erase(found);
  store.appendPart(file, std::move(*value), [](bool) {});
  store.finishUpload(file, std::move(done));
}

}  // namespace pomelyn
