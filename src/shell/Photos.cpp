// Photos opened with the application, the page's file input, and the page's messages.
#include <utility>

#include "photos/Formats.h"
#include "shell/AppDelegate.h"

namespace pomelyn {

void AppDelegate::application(const std::vector<std::string>& paths) {
  if (selfTest != nullptr) {
    std::string list;
    for (const std::string& path : paths) {
      if (!list.empty()) list += ", ";
      list += path;
    }
    selfTest->note("ignored during the self-test: open " + list);
    return;
  }
  if (busy) return;  // no page will ever take them
  for (const std::string& path : paths) photos.open(path);
}

void AppDelegate::pictureData(files::OpenFile picture, const std::string& name) {
  if (selfTest != nullptr) {
    selfTest->note("ignored during the self-test: a picture pasted or dropped, " + name);
    return;
  }
  photos.openData(std::move(picture), name);
}

void AppDelegate::runOpenPanel(
    std::function<void(std::optional<std::vector<std::string>>)> completion) {
  if (selfTest != nullptr) {
    selfTest->note("the page asked for a file: no picker during the self-test");
    completion(std::nullopt);
    return;
  }
  // The chosen photo goes the way of any photo opened with the app; the page's file input is
  // answered with nothing, so that the page never decodes a file itself.
  choosePhoto(
      platform.desktop, photoMimeTypes(),
      [this, completion = std::move(completion)](std::optional<std::vector<std::string>> paths) {
        completion(std::nullopt);
        if (!paths) return;
        for (const std::string& path : *paths) photos.open(path);
      });
}

void AppDelegate::userContentController(PageValue body, Reply reply) {
  dispatcher.dispatch(std::move(body), std::move(reply));
}

}  // namespace pomelyn
