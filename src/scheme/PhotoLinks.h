#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/Files.h"

namespace pomelyn {

// The photos handed to the page by URL. Each URL is pomelyn://photo/ followed by 128 random bits
// from the system's generator; it names one file for one request, and stops answering once it
// has been asked for, or when the page it was handed to is gone (expireAll). A URL that was never
// handed out, or no longer answers, is answered like a missing file. Main thread only.
class PhotoLinks {
 public:
  struct Photo {
    std::string path;
    std::string mime;
    // When set, the picture served instead of the file at `path` (a photo prepared for the
    // page); shared so that the photo can be copied, served once all the same.
    std::shared_ptr<const files::OpenFile> prepared;
  };

  // A new URL for `photo`; nothing when the system's random generator fails.
  std::optional<std::string> add(Photo photo);
  // A new URL of the same form that names nothing: it is answered like a missing file.
  static std::optional<std::string> deadUrl();
  // The photo that `url` names; from then on the URL names nothing. Nothing for any URL that
  // names no photo now. The query and fragment of `url` are ignored.
  std::optional<Photo> take(std::string_view url);
  // Every URL handed out so far stops answering.
  void expireAll() { live.clear(); }
  size_t size() const { return live.size(); }

  // Whether `url` is of the photo host (pomelyn://photo/…): such a URL is answered by take()
  // alone, never from the game's folder.
  static bool isPhotoUrl(std::string_view url);

 private:
  std::unordered_map<std::string, Photo> live;  // by URL
};

}  // namespace pomelyn
