#include "scheme/BundleScheme.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <utility>

#include "base/Files.h"
#include "base/Paths.h"
#include "base/Text.h"
#include "base/Url.h"

namespace pomelyn {
namespace {

// The path decoded twice, so that "%252e%252e" is seen as ".." before containment is checked.
// A second decoding that fails keeps the first; a first that fails gives nothing.
std::optional<std::string> decodedPath(std::string_view raw) {
  auto once = text::percentDecode(raw, text::StrayPercent::kKeep);
  if (!once) return std::nullopt;
  auto twice = text::percentDecode(*once, text::StrayPercent::kFail);
  return twice ? std::move(twice) : std::move(once);
}

SchemeResponse response(const std::string& url, std::string type, files::OpenFile body) {
  SchemeResponse response;
  response.url = url;
  response.headers = {
      {"Content-Type", std::move(type)},
      {"Content-Length", std::to_string(body.size)},
      {"Access-Control-Allow-Origin", "*"},
  };
  response.body = std::move(body);
  return response;
}

SchemeAnswer answerOrThrow(const std::string& root, const std::string& url) {
  if (root.empty()) return SchemeFailure{};  // would make "/" the root
  auto path = decodedPath(urls::split(url).path);
  // A NUL would cut the path short at the system call and name another file.
  if (!path || path->find('\0') != std::string::npos) return SchemeFailure{};
  if (path->empty() || *path == "/") *path = "/index.html";

  const std::string file = paths::normalise(root + "/" + path->substr(1));
  std::string inside = paths::normalise(root);
  if (!inside.ends_with('/')) inside += '/';
  if (!file.starts_with(inside) || file.size() == inside.size()) return SchemeFailure{};

  // Containment holds for the file the path resolves to as well: a link inside the root that
  // leads out of it serves nothing.
  const auto realRoot = files::realPath(root);
  const auto realFile = files::realPath(file);
  if (!realRoot || !realFile || !realFile->starts_with(*realRoot + "/")) return SchemeFailure{};
  // Not following a link at the end keeps out one put there since it was resolved.
  auto body = files::openRegular(*realFile, /*followLink=*/false);
  if (!body) return SchemeFailure{};

  const std::string_view last = std::string_view(file).substr(file.rfind('/') + 1);
  const size_t dot = last.rfind('.');
  const std::string extension(dot == std::string_view::npos ? "" : last.substr(dot + 1));
  return response(url, BundleScheme::contentType(extension), std::move(*body));
}

// The answer for `photo`, a photo URL's: its prepared picture, else its file as `open` opens
// it. Blocking file I/O, like BundleScheme::answer.
SchemeAnswer photoAnswer(const std::string& url, const PhotoLinks::Photo& photo,
                         const PhotoOpener& open) {
  try {
    auto file = photo.prepared ? files::reopen(*photo.prepared) : open(photo.path);
    if (!file) return SchemeFailure{};
    return response(url, photo.mime, std::move(*file));
  } catch (const std::bad_alloc&) {
    return SchemeFailure{};
  }
}

}  // namespace

SchemeAnswer BundleScheme::answer(const std::string& root, const std::string& url) {
  try {
    return answerOrThrow(root, url);
  } catch (const std::bad_alloc&) {
    return SchemeFailure{};
  }
}

void BundleScheme::start(const std::string& url, std::function<void(SchemeAnswer)> respond) {
  std::optional<PhotoLinks::Photo> photo;
  if (PhotoLinks::isPhotoUrl(url)) {
    photo = photos.take(url);  // used up now, whatever comes of the request
    if (!photo) return respond(SchemeFailure{});
  }
  auto answer = std::make_shared<SchemeAnswer>(SchemeFailure{});
  clock.inBackground(
      [root = root, url, photo = std::move(photo), open = openPhoto, answer] {
        *answer = photo ? photoAnswer(url, *photo, open) : BundleScheme::answer(root, url);
      },
      [answer, respond = std::move(respond)] { respond(std::move(*answer)); });
}

std::string BundleScheme::contentType(const std::string& extension) {
  std::string lower = extension;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  static const std::pair<std::string_view, std::string_view> kTypes[] = {
      {"html", "text/html"},    {"js", "text/javascript"}, {"css", "text/css"},
      {"svg", "image/svg+xml"}, {"png", "image/png"},      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},   {"woff2", "font/woff2"},   {"json", "application/json"},
  };
  for (const auto& [ext, type] : kTypes) {
    if (lower == ext) return std::string(type);
  }
  return "application/octet-stream";
}

}  // namespace pomelyn
