// Placeholder definitions so the tree links while the self-test is being written.
#include "selftest/SelfTest.h"

namespace pomelyn {
namespace {
std::unique_ptr<SelfTest>& sharedSlot() {
  static std::unique_ptr<SelfTest> slot;
  return slot;
}
}  // namespace

const char* const SelfTest::arch = POMELYN_ARCH;
const char* const SelfTest::consoleScript = "";

SelfTest* SelfTest::shared() { return sharedSlot().get(); }
void SelfTest::install(std::unique_ptr<SelfTest> selfTest) { sharedSlot() = std::move(selfTest); }
void SelfTest::resetForTesting() { sharedSlot().reset(); }
std::unique_ptr<SelfTest> SelfTest::fromArguments(const std::vector<std::string>&,
                                                  const std::string&) {
  return nullptr;
}
SelfTest::SelfTest(std::string dir) : dir(std::move(dir)), started(0) {}
std::string SelfTest::storeDir() const { return dir + "/store"; }
void SelfTest::prepare() {}
void SelfTest::say(const std::string&, const std::string&) {}
void SelfTest::out(const std::string&) {}
std::string SelfTest::text(const std::optional<PageValue>&) { return {}; }
std::string SelfTest::stamp(double) { return {}; }
void SelfTest::fail(const std::string&) {}
void SelfTest::start(WebView*) {}
void SelfTest::stop(const std::string&, int) {}
void SelfTest::quit(int) {}
void SelfTest::quitRequested() {}
void SelfTest::pageLoaded(const std::optional<std::string>&) {}
void SelfTest::pageFailed(const std::string&) {}
void SelfTest::webContentCrashed() {}
PageValue SelfTest::shellInfo() const { return {}; }
PageValue SelfTest::jsonSafe(const PageValue& value) { return value; }
std::string SelfTest::json(const PageValue&, bool) { return {}; }
void SelfTest::writeResult(const PageValue&) {}
void SelfTest::handle(const PageValue&, Reply reply) { reply(PageValue(true), std::nullopt); }
void SelfTest::done(const std::optional<PageValue>&) {}
void SelfTest::snap(const std::string&, std::function<void(bool)> then) { then(false); }
std::string SelfTest::fileName(const std::string&, int) { return {}; }
std::optional<std::string> SelfTest::png(const Picture&) { return std::nullopt; }
void SelfTest::snapFailed(const std::string&, const std::string&) {}
void SelfTest::armConsoleFallback(const std::string&) {}
}  // namespace pomelyn
