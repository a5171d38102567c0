/*
 * Hands out random photo URLs that work once: add files a photo under a fresh one, and take
 * removes it as it returns it, so a repeated request finds nothing.
 */
#include "scheme/PhotoLinks.h"

#include <algorithm>

#include "base/Random.h"
#include "base/Url.h"

namespace pomelyn {
namespace {

constexpr std::string_view kPrefix = "pomelyn://photo/";

std::string_view withoutQuery(std::string_view url) {
  return url.substr(0, std::min(url.find_first_of("?#"), url.size()));
}

}  // namespace

std::optional<std::string> PhotoLinks::deadUrl() {
  auto token = random::hexToken(16);
  if (!token) return std::nullopt;
  return std::string(kPrefix) + *token;
}

std::optional<std::string> PhotoLinks::add(Photo photo) {
  auto url = deadUrl();
  if (!url) return std::nullopt;
  live[*url] = std::move(photo);
  return url;
}

std::optional<PhotoLinks::Photo> PhotoLinks::take(std::string_view url) {
  auto found = live.find(std::string(withoutQuery(url)));
  if (found == live.end()) return std::nullopt;
  Photo photo = std::move(found->second);
  live.erase(found);
  return photo;
}

// Looks at the address alone, so a used-up URL still counts and BundleScheme::start fails it
// without trying the web root.
bool PhotoLinks::isPhotoUrl(std::string_view address) {
  const urls::Parts parts = urls::split(address);
  return urls::equalsIgnoringCase(parts.scheme, "pomelyn") && parts.authority &&
         urls::equalsIgnoringCase(*parts.authority, "photo");
}

}  // namespace pomelyn
