#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Translate.h"
#include "photos/PhotoFile.h"
#include "platform/Clock.h"
#include "platform/Desktop.h"
#include "platform/PhotoDecoder.h"
#include "platform/WebHost.h"
#include "scheme/PhotoLinks.h"

namespace pomelyn {

// What the intake found of one photo, off the main thread.
struct PhotoExam {
  PhotoProblem problem = PhotoProblem::kUnreadable;
  std::optional<PhotoFormat> format;
  std::optional<PictureSize> size;  // as its header claims it
  std::shared_ptr<const files::OpenFile> prepared;
  std::string digest;  // SHA-256 of the file's bytes; empty when it could not be read
};

// Examines and prepares the photo at `path`: a regular file of 1 byte to maxPhotoBytes, whose
// first bytes are of a photo format (anything else, an SVG or a PDF among them, is refused
// before any decoder sees it), whose header claims no more pixels than checkPictureSize allows,
// decoded to photoSide on `decoder`. Blocks: on a worker thread.
PhotoExam examinePhoto(const std::string& path, PhotoDecoder& decoder);

// The name shown for a file: its name as text to show (text::displayName).
std::string photoDisplayName(const std::string& path);

// Photos opened with the application: handed to the page one by one, in the order they came,
// once it says it is ready. Each is examined and prepared off the main thread (examinePhoto),
// the first in the queue while the page is still loading, and then offered to the page under a
// photo URL (see PhotoLinks), from which the page reads it: with
// Pomelyn.UI.addPhotoURL(name, url, mime, digest) when the page has it (the prepared JPEG, and
// the SHA-256 of the file by which the page knows a photo it has), else with
// Pomelyn.UI.addPhotoData(name, b64, mime), the base64 made in the page: of the file as it
// stands when the engine shows its format, else of the prepared JPEG. A photo that is refused
// is offered under a URL that answers like a missing file, so that the page says it could not
// add it as it does of any picture it cannot read. Main thread only.
class PhotoIntake {
 public:
  // All four outlive the intake.
  PhotoIntake(Desktop& desktop, Clock& clock, PhotoDecoder& decoder, PhotoLinks& links)
      : desktop(desktop), clock(clock), decoder(decoder), links(links) {}

  // The view photos go to; until it is set, nothing is sent. The decoder gets ready meanwhile.
  void attach(WebView* view);
  // Queues the photo; it goes as soon as the page is ready and the photos before it have gone.
  void open(const std::string& path);
  // Queues a photo given as data (pasted or dropped from a web browser), shown as `name`.
  void openData(files::OpenFile data, const std::string& name);
  // The page is ready: the queued photos go, in order.
  void pageReady();
  // The page went away (its process ended): photos queue again until it is ready, and the URLs
  // it was given stop answering.
  void pageGone();

  bool isReady() const { return ready; }
  // Photos not yet handed over (their paths), the one being examined first.
  std::deque<std::string> queued() const;

  // The script that hands one photo over, with the arguments name, url, mime and digest (for
  // addPhotoURL), and original and originalMime (for addPhotoData).
  static const char* const handOverScript;

 private:
  void pump();
  struct Pending {
    std::string path;
    std::string name;
    std::shared_ptr<const files::OpenFile> data;  // a photo given as data: what `path` names
    std::shared_ptr<const PhotoExam> exam;        // once it has been examined
  };
  void handOver(const Pending& photo, const PhotoExam& exam);

  Desktop& desktop;
  Clock& clock;
  PhotoDecoder& decoder;
  PhotoLinks& links;
  WebView* web = nullptr;
  bool ready = false;
  std::deque<Pending> pending;
  bool checking = false;  // the first queued photo is being examined
  bool warming = false;   // the decoder has been asked to get ready
};

// The title of the photo chooser.
inline constexpr const char* pickerTitle = N_("Choose a photo to turn into a living puzzle");

// The page's file input: a native chooser for the main window offering `types`, one file.
// `completion` is called exactly once: with the chosen path, or with nothing on a cancel or
// when the chooser goes away without answering; a second answer is dropped.
void choosePhoto(Desktop& desktop, const std::vector<std::string>& types,
                 std::function<void(std::optional<std::vector<std::string>>)> completion);

}  // namespace pomelyn
