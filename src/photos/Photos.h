#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/Desktop.h"
#include "platform/WebHost.h"

namespace pomelyn {

// The photo MIME types the picker offers: png, jpeg, heic, tiff, gif, bmp, and webp only when
// the type database knows it.
std::vector<std::string> imageTypes(const Desktop& desktop);

// Photos opened with the application: held until the page says it is ready, then handed to it
// as base64. Main thread only.
class PhotoIntake {
 public:
  explicit PhotoIntake(const Desktop& desktop) : desktop(desktop) {}

  // The view photos go to; until it is set, nothing is sent.
  void attach(WebView* view) { web = view; }
  // Sends the photo now when the page is ready, else queues it.
  void open(const std::string& path);
  // The page is ready: the queued photos go, in order.
  void pageReady();
  // The page went away (its process ended): photos queue again until it is ready.
  void pageGone() { ready = false; }
  // Reads the file and hands it to the page; false when it could not be read.
  bool send(const std::string& path);

  bool isReady() const { return ready; }
  const std::vector<std::string>& queued() const { return pending; }

 private:
  const Desktop& desktop;
  WebView* web = nullptr;
  bool ready = false;
  std::vector<std::string> pending;
};

// The title of the photo chooser.
inline constexpr const char* pickerTitle = "Choose a photo to turn into a living puzzle";

// The page's file input: a native chooser for the main window offering `types`, one file.
// `completion` is called exactly once: with the chosen path, or with nothing on a cancel or
// when the chooser goes away without answering; a second answer is dropped.
void choosePhoto(Desktop& desktop, const std::vector<std::string>& types,
                 std::function<void(std::optional<std::vector<std::string>>)> completion);

}  // namespace pomelyn
