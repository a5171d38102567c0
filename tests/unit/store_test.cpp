#include "store/Store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "FakePlatform.h"

namespace pomelyn {
namespace {

namespace fs = std::filesystem;

std::set<std::string> namesIn(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& item : fs::directory_iterator(folder)) {
    names.insert(item.path().filename().string());
  }
  return names;
}

std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

class StoreTest : public ::testing::Test {
 protected:
  std::string storeDir() const { return home.path + "/data/Pomelyn/store"; }

  fake::TempDir home;
  const Store store{storeDir()};
};

TEST_F(StoreTest, KeysBecomeOneFileEachAndComeBack) {
  struct Row {
    const char* label;
    std::string key;
    std::string name;
  };
  const Row rows[] = {
      {"plain", "score", "score"},
      {"kept punctuation", "a-b_c.d", "a-b_c.d"},
      {"blank", "best time", "best%20time"},
      {"slash makes no sub-folder", "saves/slot1", "saves%2Fslot1"},
      {"percent", "100%", "100%25"},
      {"looks like an escape", "%41", "%2541"},
      {"other punctuation", "a:b*c?", "a%3Ab%2Ac%3F"},
      {"line break", "a\nb", "a%0Ab"},
      {"accented letter stays", "caf\u00e9", "caf\u00e9"},
      {"combining mark stays", "e\u0301", "e\u0301"},
      {"non-ASCII digits stay", "\u0663\u00b2\u2160", "\u0663\u00b2\u2160"},
      {"CJK stays", "\u62fc\u56fe", "\u62fc\u56fe"},
      {"middle dot is punctuation", "a\u00b7b", "a%C2%B7b"},
      {"no-break space", "a\u00a0b", "a%C2%A0b"},
      {"emoji", "\U0001F9E9", "%F0%9F%A7%A9"},
      {"hidden name", ".hidden", ".hidden"},
      {"three dots", "...", "..."},
      {"like a temporary file", ".%tmp-abc", ".%25tmp-abc"},
      {"long", std::string(200, 'k'), std::string(200, 'k')},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(Store::encodeKey(row.key), row.name);
    EXPECT_EQ(Store::decodeName(row.name), row.key);
    EXPECT_EQ(store.file(row.key), storeDir() + "/" + row.name);

    const std::string value = std::string("value of ") + row.label + " \u00e9\U0001F9E9";
    store.set(row.key, value);
    EXPECT_EQ(fileBytes(storeDir() + "/" + row.name), value);
    EXPECT_EQ(store.get(row.key), value);
    const auto keys = store.keys("");
    EXPECT_EQ(std::count(keys.begin(), keys.end(), row.key), 1);
  }
  // Nothing else was left in the folder: no sub-folder, no temporary file.
  EXPECT_EQ(namesIn(storeDir()).size(), std::size(rows));
}

TEST_F(StoreTest, KeysThatNameNoEntryTouchNothing) {
  store.set("kept", "1");
  writeFile(home.path + "/data/Pomelyn/sibling", "outside");
  for (const std::string key : {"", ".", ".."}) {
    SCOPED_TRACE("key \"" + key + "\"");
    EXPECT_EQ(store.file(key), std::nullopt);
    store.set(key, "value");
    EXPECT_EQ(store.get(key), std::nullopt);
    store.set(key, std::nullopt);
    EXPECT_EQ(namesIn(storeDir()), std::set<std::string>{"kept"});
    EXPECT_TRUE(fs::exists(home.path + "/data/Pomelyn/sibling"));
  }
}

TEST_F(StoreTest, ValuesWriteReadAndRemove) {
  EXPECT_EQ(store.get("never"), std::nullopt);

  store.set("empty", "");
  EXPECT_EQ(store.get("empty"), "");
  EXPECT_EQ(fs::file_size(storeDir() + "/empty"), 0u);

  store.set("twice", "first");
  store.set("twice", "second");
  EXPECT_EQ(store.get("twice"), "second");

  store.set("twice", std::nullopt);
  EXPECT_EQ(store.get("twice"), std::nullopt);
  store.set("never", std::nullopt);  // no file: no effect, no error
  EXPECT_EQ(namesIn(storeDir()), std::set<std::string>{"empty"});

  // A name longer than the file system allows: nothing is stored and nothing is left behind.
  const std::string tooLong(300, 'x');
  store.set(tooLong, "value");
  EXPECT_EQ(store.get(tooLong), std::nullopt);
  EXPECT_EQ(namesIn(storeDir()), std::set<std::string>{"empty"});
}

TEST_F(StoreTest, UnreadableEntriesReadAsNothingAndStayAsTheyWere) {
  const std::string dir = store.dir();
  writeFile(dir + "/latin1", "caf\xe9");
  fs::create_directory(dir + "/folder");
  writeFile(dir + "/folder/inside", "x");

  EXPECT_EQ(store.get("latin1"), std::nullopt);
  EXPECT_EQ(store.get("folder"), std::nullopt);
  store.set("folder", "value");       // cannot replace a folder
  store.set("folder", std::nullopt);  // and never removes a tree
  EXPECT_EQ(fileBytes(dir + "/folder/inside"), "x");
  EXPECT_EQ(namesIn(dir), (std::set<std::string>{"latin1", "folder"}));
}

TEST_F(StoreTest, ListingDecodesForeignNamesAndDropsMalformedOnes) {
  const std::string dir = store.dir();
  store.set("Save/1", "a");
  store.set("save/2", "b");
  for (const char* name :
       {".directory", "%2Fslash", "bad%zz", "bad%4", "latin%E9", ".%tmp-Ab12Cd"}) {
    writeFile(dir + "/" + name, "x");
  }
  fs::create_directory(dir + "/folder");

  auto all = store.keys("");
  std::sort(all.begin(), all.end());
  EXPECT_EQ(all, (std::vector<std::string>{".directory", "/slash", "Save/1", "folder", "save/2"}));
  EXPECT_EQ(store.keys("save"), std::vector<std::string>{"save/2"});
  EXPECT_EQ(store.keys("Save/1"), std::vector<std::string>{"Save/1"});
  EXPECT_EQ(store.keys("Save/1/"), std::vector<std::string>{});
}

TEST_F(StoreTest, FolderDeletedWhileRunningComesBackEmpty) {
  store.set("before", "1");
  fs::remove_all(storeDir());
  EXPECT_EQ(store.keys(""), std::vector<std::string>{});
  EXPECT_TRUE(fs::is_directory(storeDir()));
  fs::remove_all(storeDir());
  store.set("after", "2");
  EXPECT_EQ(store.get("after"), "2");
}

TEST_F(StoreTest, UserFolderIsUnderTheDataHome) {
  EXPECT_EQ(Store::userDir(home.path + "/data"), storeDir());
}

TEST(StoreNames, MalformedNamesDecodeToNothing) {
  const std::pair<const char*, std::optional<std::string>> rows[] = {
      {"%2f%2F", "//"},
      {"%", std::nullopt},
      {"%4", std::nullopt},
      {"%zz", std::nullopt},
      {"%ff", std::nullopt},
      {"%C0%AE", std::nullopt},
      {"%ED%A0%80", std::nullopt},  // a UTF-16 surrogate
      {"\xff", std::nullopt},
  };
  for (const auto& [name, key] : rows) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Store::decodeName(name), key);
  }
}

}  // namespace
}  // namespace pomelyn
