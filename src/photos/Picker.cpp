// The page's file input: a native chooser that offers photos only, one at a time.
#include <utility>

#include "base/Once.h"
#include "base/Translate.h"
#include "photos/Photos.h"

namespace pomelyn {

void choosePhoto(Desktop& desktop, const std::vector<std::string>& types,
                 std::function<void(std::optional<std::vector<std::string>>)> completion) {
  // The web view waits for exactly one answer: a chooser that goes away without answering (its
  // window closed under it) counts as a cancel.
  const Once<std::optional<std::vector<std::string>>> once(std::move(completion), std::nullopt);
  desktop.chooseFile({tr(pickerTitle), types}, [once](std::optional<std::string> path) {
    try {
      if (path) {
        once(std::vector<std::string>{std::move(*path)});
      } else {
        once(std::nullopt);
      }
    } catch (...) {
      // the web view's completion must not take the desktop's callback down with it
    }
  });
}

}  // namespace pomelyn
