/*
 * Checks that Once passes on one call at most, counted across its copies, and that going uncalled
 * passes on the value set for that case, if there is one.
 */
#include "base/Once.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace pomelyn {
namespace {

TEST(Once, FirstCallThroughAnyCopyWinsAndADroppedOneAnswersOnce) {
  std::vector<std::optional<std::string>> calls;
  const auto record = [&](std::optional<std::string> value) { calls.push_back(value); };
  {
    const Once<std::optional<std::string>> once(record, std::nullopt);
    const auto copy = once;
    copy("first");
    once("second");
    // The first call went through the copy, so this also shows that both share one state.
    EXPECT_TRUE(once.called());
  }
  EXPECT_EQ(calls, (std::vector<std::optional<std::string>>{"first"})) << "no answer on drop";

  calls.clear();
  { const Once<std::optional<std::string>> dropped(record, std::string("cancelled")); }
  EXPECT_EQ(calls, (std::vector<std::optional<std::string>>{"cancelled"}));

  calls.clear();
  { const Once<std::optional<std::string>> plain(record); }
  EXPECT_TRUE(calls.empty()) << "without a dropped answer, nothing is called";
}

TEST(Once, ACallThatThrowsStillCountsAndADropThatThrowsStaysInside) {
  int calls = 0;
  const Once<> once([&] {
    ++calls;
    throw std::runtime_error("boom");
  });
  EXPECT_THROW(once(), std::runtime_error);
  once();
  EXPECT_EQ(calls, 1);

  // The drop calls the function from a destructor, which is noexcept by default, so an exception
  // let out would end the program.
  EXPECT_NO_THROW({ const Once<int> dropped([](int) { throw std::runtime_error("x"); }, 0); });
}

}  // namespace
}  // namespace pomelyn
