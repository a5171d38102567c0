// Photos opened with the application: examined and prepared on a worker, queued until the page
// is ready, then handed to the page by URL.
#include "photos/Photos.h"

#include <unistd.h>

#include <future>
#include <memory>
#include <optional>
#include <utility>

#include "base/Text.h"
#include "photos/Formats.h"

namespace pomelyn {

namespace {

// The first bytes of the photo at `path`, by which its format is known; the file is closed
// again before a decoder opens it.
Result<std::string, PhotoProblem> photoHead(const std::string& path) {
  auto file = openPhoto(path);
  if (!file) return file.error();
  std::string head(64, '\0');
  const ssize_t got = ::pread(file->fd.get(), head.data(), head.size(), 0);
  head.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return head;
}

}  // namespace

PhotoExam examinePhoto(const std::string& path, PhotoDecoder& decoder) {
  PhotoExam exam;
  const auto head = photoHead(path);
  if (!head) {
    exam.problem = head.error();
    return exam;
  }
  exam.format = sniffPhotoFormat(*head);
  exam.problem = PhotoProblem::kNotAPicture;
  if (!exam.format) return exam;
  exam.size = decoder.readSize(path, *exam.format);
  if (!exam.size) return exam;
  switch (checkPictureSize(*exam.format, *exam.size)) {
    case SizeVerdict::kEmpty:
      return exam;
    case SizeVerdict::kTooManyPixels:
      exam.problem = PhotoProblem::kTooManyPixels;
      return exam;
    case SizeVerdict::kAccept:
      break;
  }
  PrepareOptions options;
  options.longSide = photoSide;
  options.background = tableColour;
  // The file's bytes are hashed on a thread of their own while the picture is decoded.
  auto digest = std::async(std::launch::async, [&decoder, &path] { return decoder.digest(path); });
  auto prepared = decoder.prepare(path, *exam.format, options);
  exam.digest = digest.get().value_or("");
  exam.problem = PhotoProblem::kUndecodable;
  if (!prepared) {
    exam.digest.clear();
    return exam;
  }
  exam.prepared = std::make_shared<const files::OpenFile>(std::move(prepared->file));
  exam.problem = PhotoProblem::kNone;
  return exam;
}

std::string photoDisplayName(const std::string& path) {
  return text::displayName(std::string_view(path).substr(path.rfind('/') + 1));
}

// Hands one photo to the page. A page with Pomelyn.UI.addPhotoURL gets the URL. Otherwise the
// page itself reads the URL and makes the base64 for Pomelyn.UI.addPhotoData, in the order the
// photos came: megabytes never pass as an argument of a script call, which WebKitGTK 2.50 keeps
// a copy of in the app process for good. A URL that fails (the file went) sends nothing.
const char* const PhotoIntake::handOverScript = R"js(
const ui = globalThis.Pomelyn && globalThis.Pomelyn.UI;
if (ui && typeof ui.addPhotoURL === 'function') {
  ui.addPhotoURL(name, url, mime, digest);
  return;
}
const queue = Symbol.for('pomelyn.photoData');
globalThis[queue] = (globalThis[queue] || Promise.resolve()).then(async () => {
  const response = await fetch(original);
  const blob = await response.blob();
  const data = await new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(reader.result);
    reader.onerror = () => reject(reader.error);
    reader.readAsDataURL(blob);
  });
  globalThis.Pomelyn.UI.addPhotoData(name, data.slice(data.indexOf(',') + 1), originalMime);
}).catch(() => {});
)js";

void PhotoIntake::open(const std::string& path) {
  pending.push_back({path, photoDisplayName(path), nullptr, nullptr});
  pump();
}

void PhotoIntake::openData(files::OpenFile data, const std::string& name) {
  auto kept = std::make_shared<const files::OpenFile>(std::move(data));
  // The file is read through its descriptor's name, as long as `kept` holds it open.
  pending.push_back(
      {"/proc/self/fd/" + std::to_string(kept->fd.get()), text::displayName(name), kept, nullptr});
  pump();
}

std::deque<std::string> PhotoIntake::queued() const {
  std::deque<std::string> paths;
  for (const Pending& photo : pending) paths.push_back(photo.path);
  return paths;
}

void PhotoIntake::pageReady() {
  ready = true;
  pump();
}

void PhotoIntake::attach(WebView* view) {
  web = view;
  if (!warming) {
    warming = true;
    clock.inBackground([&decoder = decoder] { decoder.warmUp(); }, [] {});
  }
  pump();
}

void PhotoIntake::pageGone() {
  ready = false;
  links.expireAll();
}

// The examined photos at the front of the queue go while the page can take them; the first
// photo not yet examined is examined, whether the page is ready or not (one at a time: photos
// further back wait, and hold nothing, until it has gone).
void PhotoIntake::pump() {
  while (ready && web != nullptr && !pending.empty() && pending.front().exam) {
    const Pending photo = std::move(pending.front());
    pending.pop_front();
    handOver(photo, *photo.exam);
  }
  if (checking || pending.empty() || pending.front().exam) return;
  checking = true;
  const std::string path = pending.front().path;
  auto exam = std::make_shared<PhotoExam>();
  clock.inBackground([path, exam, &decoder = decoder] { *exam = examinePhoto(path, decoder); },
                     [this, exam] {
                       // Only pump() takes photos off the queue, and never one being examined.
                       checking = false;
                       pending.front().exam = exam;
                       pump();
                     });
}

void PhotoIntake::handOver(const Pending& photo, const PhotoExam& exam) {
  const std::string& path = photo.path;
  const std::string& name = photo.name;
  std::optional<std::string> url;
  std::string mime = "image/jpeg";
  std::optional<std::string> original;
  std::string originalMime = mime;
  switch (exam.problem) {
    case PhotoProblem::kTooLarge:
      desktop.systemNote("photo not opened, larger than 512 MiB: " + path);
      break;
    case PhotoProblem::kTooManyPixels:
      desktop.systemNote("photo not opened, " + std::to_string(exam.size->width) + " x " +
                         std::to_string(exam.size->height) + " pixels: " + path);
      break;
    default:
      break;
  }
  if (exam.problem == PhotoProblem::kNone) {
    url = links.add({path, mime, exam.prepared});
    const PhotoFormatInfo& format = formatInfo(*exam.format);
    if (format.engineDecodes) {
      originalMime = format.mimeTypes.front();
      original = links.add({path, originalMime, photo.data});
    } else {
      original = url;
    }
  } else {
    url = PhotoLinks::deadUrl();
    original = url;
  }
  if (!url || !original) return;
  web->callAsync(handOverScript,
                 {{"name", name},
                  {"url", *url},
                  {"mime", mime},
                  {"digest", exam.digest},
                  {"original", *original},
                  {"originalMime", originalMime}},
                 {});
}

}  // namespace pomelyn
