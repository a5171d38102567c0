#pragma once

#include <functional>
#include <string>

#include "platform/Clock.h"
#include "platform/Scheme.h"
#include "scheme/PhotoLinks.h"

namespace pomelyn {

// Serves pomelyn:// URLs: the files under one web root, and the photos handed to the page
// (pomelyn://photo/…, see PhotoLinks). Keeps nothing per request; files are opened off the main
// thread and streamed, never read whole.
class BundleScheme : public SchemeHandler {
 public:
  // `photos` and `clock` outlive the scheme.
  BundleScheme(std::string root, PhotoLinks& photos, Clock& clock)
      : root(std::move(root)), photos(photos), clock(clock) {}

  // From request URL to answer, for a file of the web root: never leaves `root`, links
  // included. Blocking file I/O: called off the main thread.
  static SchemeAnswer answer(const std::string& root, const std::string& url);
  // The answer for `photo`, a photo URL's file. Blocking file I/O, like answer().
  static SchemeAnswer photoAnswer(const std::string& url, const PhotoLinks::Photo& photo);
  // Content type for a lower-cased or mixed-case extension (without the dot).
  static std::string contentType(const std::string& extension);

  void start(const std::string& url, std::function<void(SchemeAnswer)> respond) override;

  const std::string root;

 private:
  PhotoLinks& photos;
  Clock& clock;
};

}  // namespace pomelyn
