#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>

#include "FakePlatform.h"
#include "store/PartsUpload.h"

namespace pomelyn {
namespace {

using Part = PartsUpload::Part;

auto fields(const Part& part) {
  return std::tie(part.index, part.count, part.upload, part.value);
}

TEST(PartsUpload, ASetIsAPartOnlyWithItsNumberCountAndName) {
  const PageValue whole = {{"action", "store"}, {"op", "set"}, {"key", "k"}, {"value", "v"}};
  const auto with = [&whole](PageValue fields) {
    PageValue body = whole;
    body.update(fields);
    return body;
  };
  struct Row {
    const char* label;
    PageValue body;
    std::optional<Part> part;
  };
  const Row rows[] = {
      {"all three", with({{"part", 1}, {"parts", 3}, {"upload", "u"}}), Part{1, 3, "u", "v"}},
      {"no part number", with({{"parts", 3}, {"upload", "u"}}), std::nullopt},
      {"no count", with({{"part", 1}, {"upload", "u"}}), std::nullopt},
      {"no name", with({{"part", 1}, {"parts", 3}}), std::nullopt},
      {"a whole value", whole, std::nullopt},
      // A part whose fields are of the wrong kind is still a part, and then out of order.
      {"null fields", with({{"part", nullptr}, {"parts", nullptr}, {"upload", nullptr}}),
       Part{std::nullopt, std::nullopt, "", "v"}},
      {"a number as text", with({{"part", "1"}, {"parts", 3}, {"upload", "u"}}),
       Part{std::nullopt, 3, "u", "v"}},
      {"a negative count", with({{"part", 0}, {"parts", -3}, {"upload", "u"}}),
       Part{0, std::nullopt, "u", "v"}},
      {"a fraction", with({{"part", 0.5}, {"parts", 3}, {"upload", "u"}}),
       Part{std::nullopt, 3, "u", "v"}},
      {"a name that is a number", with({{"part", 0}, {"parts", 3}, {"upload", 7}}),
       Part{0, 3, "", "v"}},
      {"a value that is no text", with({{"part", 0}, {"parts", 3}, {"upload", "u"}, {"value", 1}}),
       Part{0, 3, "u", std::nullopt}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    PageValue body = row.body;
    const std::optional<Part> part = PartsUpload::read(body);
    ASSERT_EQ(part.has_value(), row.part.has_value());
    if (!part) continue;
    EXPECT_EQ(fields(*part), fields(*row.part));
    if (part->value) {
      EXPECT_EQ(body["value"], "") << "moved out of the body, not copied";
    }
  }
}

class PartsUploadTest : public ::testing::Test {
 protected:
  // Sends one part and returns its one answer, once the store has reported.
  bool send(const std::string& key, Part part) {
    int answers = 0;
    bool stored = false;
    uploads->take(key, std::move(part), [&](bool ok) {
      ++answers;
      stored = ok;
    });
    fake.clock.runBackground();
    EXPECT_EQ(answers, 1);
    return stored;
  }
  std::optional<std::string> entry(const std::string& key) {
    std::optional<std::string> value;
    store.get(key, [&value](std::optional<std::string> got) { value = std::move(got); });
    fake.clock.runBackground();
    return value;
  }
  // The names in the store's folder: the entries, and the files of the uploads under way (the
  // old files that writes swapped out are removed first).
  std::set<std::string> files() {
    store.flush();
    std::set<std::string> names;
    for (const auto& file : std::filesystem::directory_iterator(folder)) {
      names.insert(file.path().filename().string());
    }
    return names;
  }

  fake::TempDir home;
  fake::FakePlatform fake;
  std::string folder = home.path + "/store";
  Store store{folder, fake.clock};
  std::optional<PartsUpload> uploads{std::in_place, store};
};

// The rows run in order, each on what the rows before it left; after each, `entry` is what the
// key holds: its old value until the last part of an upload has come.
TEST_F(PartsUploadTest, PartsAreTakenInOrderAndTheKeyKeepsItsValueUntilTheLast) {
  store.set("k", std::string("old"), [](bool) {});
  fake.clock.runBackground();
  struct Row {
    const char* label;
    std::string key;
    Part part;
    bool answer;
    std::optional<std::string> entry;
  };
  const Row rows[] = {
      {"a first part", "k", {0, 3, "a", "ab"}, true, "old"},
      {"the next", "k", {1, 3, "a", "cd"}, true, "old"},
      {"the same part again", "k", {1, 3, "a", "cd"}, false, "old"},
      {"has dropped the upload", "k", {2, 3, "a", "ef"}, false, "old"},

      {"a new upload", "k", {0, 2, "b", "12"}, true, "old"},
      {"its last part: the whole value is the entry", "k", {1, 2, "b", "34"}, true, "1234"},
      {"a part after the last", "k", {1, 2, "b", "56"}, false, "1234"},

      {"an upload to overrun", "k", {0, 2, "c", "x"}, true, "1234"},
      {"a part past its count", "k", {2, 2, "c", "y"}, false, "1234"},
      {"an upload to recount", "k", {0, 2, "d", "x"}, true, "1234"},
      {"a part of another count", "k", {1, 3, "d", "y"}, false, "1234"},
      {"an upload to skip in", "k", {0, 3, "e", "x"}, true, "1234"},
      {"a part skipped", "k", {2, 3, "e", "z"}, false, "1234"},
      {"and the one skipped comes too late", "k", {1, 3, "e", "y"}, false, "1234"},

      {"an upload named h", "k", {0, 2, "h", "x"}, true, "1234"},
      {"a second first part under that name", "k", {0, 2, "h", "y"}, false, "1234"},
      {"drops it: the two senders' parts could mix", "k", {1, 2, "h", "z"}, false, "1234"},
      {"an upload i", "k", {0, 2, "i", "x"}, true, "1234"},
      {"another upload of the key starts it over", "k", {0, 2, "j", "p"}, true, "1234"},
      {"i's next part is refused", "k", {1, 2, "i", "y"}, false, "1234"},
      {"and has dropped j", "k", {1, 2, "j", "q"}, false, "1234"},

      {"no value", "k", {0, 1, "m", std::nullopt}, false, "1234"},
      {"a count of none", "k", {0, 0, "m", "x"}, false, "1234"},
      {"no number", "k", {std::nullopt, 1, "m", "x"}, false, "1234"},

      {"one key's upload", "k1", {0, 2, "a", "1"}, true, std::nullopt},
      {"another key's, under the same name", "k2", {0, 2, "a", "3"}, true, std::nullopt},
      {"keys are apart", "k2", {1, 2, "a", "4"}, true, "34"},
      {"each its own", "k1", {1, 2, "a", "2"}, true, "12"},
      {"one part alone", "k", {0, 1, "n", "whole"}, true, "whole"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(send(row.key, row.part), row.answer);
    EXPECT_EQ(entry(row.key), row.entry);
  }
  EXPECT_EQ(files(), (std::set<std::string>{"k", "k1", "k2"}))
      << "nothing is left of the uploads that were dropped";
}

TEST_F(PartsUploadTest, WhatIsDroppedLeavesNoFileAndRefusesItsNextPart) {
  EXPECT_TRUE(send("whole", {0, 2, "a", "x"}));
  EXPECT_TRUE(send("removed", {0, 2, "a", "x"}));
  EXPECT_TRUE(send("gone", {0, 2, "a", "x"}));
  EXPECT_EQ(files().size(), 3u) << "each upload's file";
  uploads->drop("whole");    // a whole value came for the key
  uploads->drop("removed");  // the key was removed
  EXPECT_FALSE(send("whole", {1, 2, "a", "y"}));
  EXPECT_FALSE(send("removed", {1, 2, "a", "y"}));

  // The page goes while a part is being written: that part's answer is no matter, but nothing
  // of the upload is left once its write is over.
  uploads->take("gone", {1, 3, "a", "y"}, [](bool) {});
  uploads->dropAll();
  fake.clock.runBackground();
  EXPECT_FALSE(send("gone", {2, 3, "a", "z"}));
  EXPECT_EQ(files(), std::set<std::string>{});
  EXPECT_EQ(entry("gone"), std::nullopt);
}

TEST_F(PartsUploadTest, APartThatCannotBeWrittenDropsItsUpload) {
  // The store's folder cannot be made: a file is in its place.
  std::filesystem::create_directories(home.path + "/blocked");
  std::ofstream(home.path + "/blocked/file") << "not a folder";
  Store blocked{home.path + "/blocked/file/store", fake.clock};
  uploads.emplace(blocked);
  EXPECT_FALSE(send("k", {0, 2, "a", "x"}));
  EXPECT_FALSE(send("k", {1, 2, "a", "y"})) << "the upload went with the failed part";
  EXPECT_FALSE(send("k", {0, 1, "b", "whole"})) << "a last part that fails is not stored";

  // A failed write reported after the uploads are gone touches nothing of them (freed memory
  // here, for the sanitizer build to see).
  auto gone = std::make_unique<PartsUpload>(blocked);
  int answers = 0;
  gone->take("k", {0, 2, "c", "x"}, [&answers](bool) { ++answers; });
  gone.reset();
  fake.clock.runBackground();
  EXPECT_EQ(answers, 1) << "the page still hears of its part";
}

}  // namespace
}  // namespace pomelyn
