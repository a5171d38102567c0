// Photos opened with the application: queued until the page is ready, then handed to the page
// as base64.
#include "photos/Photos.h"

#include <new>
#include <optional>
#include <utility>

#include "base/Files.h"
#include "photos/Base64.h"

namespace pomelyn {

std::vector<std::string> imageTypes(const Desktop& desktop) {
  std::vector<std::string> types{"image/png",  "image/jpeg", "image/heic",
                                 "image/tiff", "image/gif",  "image/bmp"};
  if (desktop.knowsMimeType("image/webp")) types.emplace_back("image/webp");
  return types;
}

void PhotoIntake::open(const std::string& path) {
  if (ready) {
    send(path);
  } else {
    pending.push_back(path);
  }
}

void PhotoIntake::pageReady() {
  ready = true;
  for (const std::string& path : std::exchange(pending, {})) send(path);
}

bool PhotoIntake::send(const std::string& path) {
  if (web == nullptr) return false;
  try {
    const std::string name = path.substr(path.rfind('/') + 1);
    std::string b64;
    {
      auto bytes = files::readWholeFile(path);
      if (!bytes) return false;
      b64 = base64Encode(*bytes);
    }  // the raw bytes go before the page call holds its own copy of the text
    std::string mime = desktop.mimeTypeForFileName(name).value_or("image/jpeg");
    // Built by moves: an initializer list would copy the text, which is a third larger than
    // the photo.
    std::vector<std::pair<std::string, std::string>> args;
    args.reserve(3);
    args.emplace_back("name", name);
    args.emplace_back("b64", std::move(b64));
    args.emplace_back("mime", std::move(mime));
    web->callAsync("Pomelyn.UI.addPhotoData(name, b64, mime)", std::move(args), {});
    return true;
  } catch (const std::bad_alloc&) {
    return false;  // a photo too large to hold is skipped like an unreadable one
  }
}

}  // namespace pomelyn
