// Photos opened with the application: queued until the page is ready, then handed to the page
// as base64.
#include <new>
#include <optional>
#include <utility>

#include "bridge/Files.h"
#include "photos/Base64.h"
#include "platform/Platform.h"
#include "selftest/SelfTest.h"
#include "shell/AppDelegate.h"

namespace pomelyn {
namespace {
std::optional<std::vector<std::string>>& imageTypesSlot() {
  static std::optional<std::vector<std::string>> slot;
  return slot;
}
}  // namespace

// Set at start by the process entry; a caller that comes first still gets the full list rather
// than an empty filter.
const std::vector<std::string>& imageTypes() {
  auto& slot = imageTypesSlot();
  if (!slot) slot = buildImageTypes(pomelyn::platform().desktop);
  return *slot;
}

std::vector<std::string> buildImageTypes(const Desktop& desktop) {
  std::vector<std::string> types{"image/png",  "image/jpeg", "image/heic",
                                 "image/tiff", "image/gif",  "image/bmp"};
  if (desktop.knowsMimeType("image/webp")) types.emplace_back("image/webp");
  return types;
}

void setImageTypes(std::vector<std::string> types) {
  imageTypesSlot() = std::move(types);
}

void AppDelegate::application(const std::vector<std::string>& paths) {
  if (SelfTest* selfTest = SelfTest::shared()) {
    std::string list;
    for (const std::string& path : paths) {
      if (!list.empty()) list += ", ";
      list += path;
    }
    selfTest->note("ignored during the self-test: open " + list);
    return;
  }
  for (const std::string& path : paths) openPicture(path);
}

void AppDelegate::openPicture(const std::string& path) {
  if (ready) {
    send(path);
  } else {
    pending.push_back(path);
  }
}

bool AppDelegate::send(const std::string& path) {
  if (web == nullptr) return false;
  try {
    const std::string name = path.substr(path.rfind('/') + 1);
    std::string b64;
    {
      auto bytes = files::readWholeFile(path);
      if (!bytes) return false;
      b64 = base64Encode(*bytes);
    }  // the raw bytes go before the page call holds its own copy of the text
    std::string mime = platform.desktop.mimeTypeForFileName(name).value_or("image/jpeg");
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
