// Feeds arbitrary message bodies to the page message dispatcher: the bytes as JSON when they
// parse, else as one text. Every message must be answered exactly once, with a value or an
// error text and never both, also when the answer comes from the store's background writes;
// nothing may crash. The store lives in a scratch folder, on a memory file system where there
// is one, so that writes cost no disk syncs.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "FakePlatform.h"
#include "dispatch/Dispatcher.h"

namespace {

std::filesystem::path scratch() {
  const std::filesystem::path shm = "/dev/shm";
  const auto base =
      std::filesystem::is_directory(shm) ? shm : std::filesystem::temp_directory_path();
  return base / ("pomelyn-dispatch-fuzz-" + std::to_string(::getpid()));
}

struct World {
  ~World() { std::filesystem::remove_all(folder); }

  const std::filesystem::path folder = scratch();
  pomelyn::fake::FakePlatform fake;
  pomelyn::Store store{(folder / "store").string(), fake.clock};
  pomelyn::PhotoLinks links;
  pomelyn::PhotoIntake photos{fake.desktop, fake.clock, fake.photoDecoder, links};
  pomelyn::Dispatcher dispatcher{fake.desktop, store, photos, nullptr};
  long runs = 0;
};

World& world() {
  static World instance;
  return instance;
}

[[noreturn]] void fail(const char* what, const std::string& input) {
  std::fprintf(stderr, "dispatch_fuzz: %s for a body of %zu bytes\n", what, input.size());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  World& w = world();
  const std::string input(reinterpret_cast<const char*>(data), size);
  pomelyn::PageValue body = pomelyn::PageValue::parse(input, nullptr, /*allow_exceptions=*/false);
  if (body.is_discarded()) body = input;

  int answers = 0;
  bool wellFormed = true;
  w.dispatcher.dispatch(std::move(body), [&](std::optional<pomelyn::PageValue> value,
                                             std::optional<std::string> error) {
    ++answers;
    if (value.has_value() == error.has_value()) wellFormed = false;
  });
  w.fake.clock.runBackground();
  if (answers != 1) fail(answers == 0 ? "no answer" : "more than one answer", input);
  if (!wellFormed) fail("an answer with both or neither of value and error", input);
  w.fake.desktop.systemLogLines.clear();
  if (++w.runs % 4096 == 0) {
    // Keeps the scratch store small; it is idle between messages.
    std::error_code ignored;
    std::filesystem::remove_all(w.folder / "store", ignored);
  }
  return 0;
}
