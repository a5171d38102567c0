// The web view's delegate calls: navigation and the page's lifecycle, its messages and its file
// input.
#include <array>
#include <string>
#include <string_view>

#include "base/Url.h"
#include "photos/Formats.h"
#include "shell/AppDelegate.h"

namespace pomelyn {
namespace {

constexpr std::array<std::string_view, 4> inViewSchemes{"pomelyn", "blob", "data", "about"};
constexpr std::array<std::string_view, 2> externalSchemes{"http", "https"};

template <size_t N>
bool contains(const std::array<std::string_view, N>& list, std::string_view scheme) {
  for (auto entry : list) {
    if (entry == scheme) return true;
  }
  return false;
}

}  // namespace

bool AppDelegate::decidePolicy(const std::optional<std::string>& url, bool userStarted) {
  if (!url) return false;
  const std::string_view scheme = urls::split(*url).scheme;
  if (contains(inViewSchemes, scheme)) return true;
  if (contains(externalSchemes, scheme)) {
    if (selfTest != nullptr) {
      selfTest->note("not opened during the self-test: " + *url);
    } else if (userStarted) {
      // Only the user's own click opens the browser: a frame's source, a script's click or a
      // change of location would let any page start it unasked.
      platform.desktop.openExternal(*url);
    }
  }
  return false;
}

void AppDelegate::didCommitNavigation() {
  // The photo links and the values coming in parts were the page's before; a new page starts
  // with neither.
  photos.pageGone();
  dispatcher.pageGone();
  // A page loaded again starts with the preferences of the launch: it hears of any change since.
  if (web != nullptr && pagePrefs() != launchPrefs) {
    web->evaluate(desktopChangeScript(pagePrefs()));
  }
}

void AppDelegate::didFinishNavigation() {
  if (selfTest != nullptr) {
    selfTest->pageLoaded(web != nullptr ? web->url() : std::nullopt);
  }
}

void AppDelegate::didFailNavigation(const std::string& description) {
  if (selfTest != nullptr) selfTest->pageFailed(description);
}

void AppDelegate::webContentProcessDidTerminate() {
  if (selfTest != nullptr) selfTest->webContentCrashed();
  photos.pageGone();
  dispatcher.pageGone();
  if (web != nullptr) web->reload();
}

void AppDelegate::userContentController(PageValue body, Reply reply) {
  dispatcher.dispatch(std::move(body), std::move(reply));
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

}  // namespace pomelyn
