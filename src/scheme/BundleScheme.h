#pragma once

#include <functional>
#include <optional>
#include <string>

#include "base/Files.h"
#include "platform/Clock.h"
#include "platform/Scheme.h"
#include "scheme/PhotoLinks.h"

namespace pomelyn {

// Opens the file of a photo URL when it is asked for, by the rules of what is taken as a photo
// (the photo intake's: the file may have changed since it was handed over); nothing when it is
// not taken, and the URL is then answered like a missing file. Called off the main thread.
using PhotoOpener = std::function<std::optional<files::OpenFile>(const std::string& path)>;

// Serves pomelyn:// URLs: the files under one web root, and the photos handed to the page
// (pomelyn://photo/…, see PhotoLinks). Keeps nothing per request; files are opened off the main
// thread and streamed, never read whole.
class BundleScheme : public SchemeHandler {
 public:
  // `photos` and `clock` outlive the scheme; `openPhoto` opens the files of photo URLs that
  // have no prepared picture.
  BundleScheme(std::string root, PhotoLinks& photos, Clock& clock, PhotoOpener openPhoto)
      : root(std::move(root)), photos(photos), clock(clock), openPhoto(std::move(openPhoto)) {}

  // From request URL to answer, for a file of the web root: never leaves `root`, links
  // included. Blocking file I/O: called off the main thread.
  static SchemeAnswer answer(const std::string& root, const std::string& url);
  // Content type for a lower-cased or mixed-case extension (without the dot).
  static std::string contentType(const std::string& extension);

  void start(const std::string& url, std::function<void(SchemeAnswer)> respond) override;

  const std::string root;

 private:
  PhotoLinks& photos;
  Clock& clock;
  const PhotoOpener openPhoto;
};

}  // namespace pomelyn
