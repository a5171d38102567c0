// Photos opened with the application: queued until the page is ready, then handed to the page
// by URL.
#include "photos/Photos.h"

#include <memory>
#include <optional>
#include <utility>

#include "base/Text.h"

namespace pomelyn {

std::vector<std::string> imageTypes(const Desktop& desktop) {
  std::vector<std::string> types{"image/png",  "image/jpeg", "image/heic",
                                 "image/tiff", "image/gif",  "image/bmp"};
  if (desktop.knowsMimeType("image/webp")) types.emplace_back("image/webp");
  return types;
}

// Hands one photo to the page. A page with Pomelyn.UI.addPhotoURL gets the URL. Otherwise the
// page itself reads the URL and makes the base64 for Pomelyn.UI.addPhotoData, in the order the
// photos came: megabytes never pass as an argument of a script call, which WebKitGTK 2.50 keeps
// a copy of in the app process for good. A URL that fails (the file went) sends nothing.
const char* const PhotoIntake::handOverScript = R"js(
const ui = globalThis.Pomelyn && globalThis.Pomelyn.UI;
if (ui && typeof ui.addPhotoURL === 'function') {
  ui.addPhotoURL(name, url, mime);
  return;
}
const queue = Symbol.for('pomelyn.photoData');
globalThis[queue] = (globalThis[queue] || Promise.resolve()).then(async () => {
  const response = await fetch(url);
  const blob = await response.blob();
  const data = await new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(reader.result);
    reader.onerror = () => reject(reader.error);
    reader.readAsDataURL(blob);
  });
  globalThis.Pomelyn.UI.addPhotoData(name, data.slice(data.indexOf(',') + 1), mime);
}).catch(() => {});
)js";

void PhotoIntake::open(const std::string& path) {
  pending.push_back(path);
  pump();
}

void PhotoIntake::pageReady() {
  ready = true;
  pump();
}

void PhotoIntake::pageGone() {
  ready = false;
  ++page;
  links.expireAll();
}

void PhotoIntake::pump() {
  if (!ready || checking || pending.empty() || web == nullptr) return;
  checking = true;
  const std::string path = pending.front();
  auto problem = std::make_shared<PhotoProblem>(PhotoProblem::kUnreadable);
  clock.inBackground([path, problem] { openPhoto(path, problem.get()); },
                     [this, path, problem, forPage = page] {
                       checking = false;
                       // A page that went meanwhile never got it: it waits for the next one.
                       if (forPage == page) {
                         pending.pop_front();
                         handOver(path, *problem);
                       }
                       pump();
                     });
}

void PhotoIntake::handOver(const std::string& path, PhotoProblem problem) {
  if (problem == PhotoProblem::kTooLarge) {
    desktop.systemNote("photo not opened, larger than 512 MiB: " + path);
  }
  if (problem != PhotoProblem::kNone) return;  // skipped like an unreadable file
  const std::string fileName = path.substr(path.rfind('/') + 1);
  std::string mime = desktop.mimeTypeForFileName(fileName).value_or("image/jpeg");
  auto url = links.add({path, mime});
  if (!url) return;
  web->callAsync(handOverScript,
                 {{"name", text::displayName(fileName)}, {"url", *url}, {"mime", std::move(mime)}},
                 {});
}

}  // namespace pomelyn
