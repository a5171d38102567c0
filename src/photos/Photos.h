#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/Desktop.h"
#include "platform/WebHost.h"
#include "scheme/PhotoLinks.h"

namespace pomelyn {

// The photo MIME types the picker offers: png, jpeg, heic, tiff, gif, bmp, and webp only when
// the type database knows it.
std::vector<std::string> imageTypes(const Desktop& desktop);

// Photos opened with the application: held until the page says it is ready, then handed to it
// one by one, in the order they came. Each file is checked off the main thread (a regular file
// of 1 byte to maxPhotoBytes; others are skipped) and then offered to the page under a photo URL
// (see PhotoLinks), from which the page reads it: with Pomelyn.UI.addPhotoURL(name, url, mime)
// when the page has it, else with Pomelyn.UI.addPhotoData(name, b64, mime), the base64 made in
// the page. Main thread only.
class PhotoIntake {
 public:
  // All three outlive the intake.
  PhotoIntake(Desktop& desktop, Clock& clock, PhotoLinks& links)
      : desktop(desktop), clock(clock), links(links) {}

  // The view photos go to; until it is set, nothing is sent.
  void attach(WebView* view) {
    web = view;
    pump();
  }
  // Queues the photo; it goes as soon as the page is ready and the photos before it have gone.
  void open(const std::string& path);
  // The page is ready: the queued photos go, in order.
  void pageReady();
  // The page went away (its process ended): photos queue again until it is ready, and the URLs
  // it was given stop answering.
  void pageGone();

  bool isReady() const { return ready; }
  // Photos not yet handed over, the one being checked first.
  const std::deque<std::string>& queued() const { return pending; }

  // The script that hands one photo over, with the arguments name, url and mime.
  static const char* const handOverScript;

 private:
  void pump();
  void handOver(const std::string& path, PhotoProblem problem);

  Desktop& desktop;
  Clock& clock;
  PhotoLinks& links;
  WebView* web = nullptr;
  bool ready = false;
  std::deque<std::string> pending;
  bool checking = false;  // the first queued photo is being checked
  unsigned page = 0;      // counts the pages that went away
};

// The title of the photo chooser.
inline constexpr const char* pickerTitle = "Choose a photo to turn into a living puzzle";

// The page's file input: a native chooser for the main window offering `types`, one file.
// `completion` is called exactly once: with the chosen path, or with nothing on a cancel or
// when the chooser goes away without answering; a second answer is dropped.
void choosePhoto(Desktop& desktop, const std::vector<std::string>& types,
                 std::function<void(std::optional<std::vector<std::string>>)> completion);

}  // namespace pomelyn
