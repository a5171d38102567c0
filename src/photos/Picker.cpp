// The page's file input: a native chooser that offers photos only, one at a time.
#include <memory>
#include <utility>

#include "selftest/SelfTest.h"
#include "shell/AppDelegate.h"

namespace pomelyn {

const char* const AppDelegate::pickerTitle = "Choose a photo to turn into a living puzzle";

namespace {

using Completion = std::function<void(std::optional<std::vector<std::string>>)>;

// Holds the page's completion until the chooser answers. The web view waits for exactly one
// answer: a second one is dropped, and a chooser that goes away without answering (its window
// closed under it) counts as a cancel.
class AnswerOnce {
 public:
  explicit AnswerOnce(Completion completion) : completion(std::move(completion)) {}
  AnswerOnce(const AnswerOnce&) = delete;
  AnswerOnce& operator=(const AnswerOnce&) = delete;
  ~AnswerOnce() { answer(std::nullopt); }

  void answer(std::optional<std::vector<std::string>> paths) noexcept {
    if (!completion) return;
    Completion call = std::exchange(completion, nullptr);
    try {
      call(std::move(paths));
    } catch (...) {
      // the web view's completion must not take the desktop's callback down with it
    }
  }

 private:
  Completion completion;
};

}  // namespace

void AppDelegate::runOpenPanel(Completion completion) {
  if (SelfTest* selfTest = SelfTest::shared()) {
    selfTest->note("the page asked for a file: no picker during the self-test");
    completion(std::nullopt);
    return;
  }
  auto once = std::make_shared<AnswerOnce>(std::move(completion));
  platform.desktop.chooseFile({pickerTitle, imageTypes()}, [once](std::optional<std::string> path) {
    if (path) {
      once->answer(std::vector<std::string>{std::move(*path)});
    } else {
      once->answer(std::nullopt);
    }
  });
}

}  // namespace pomelyn
