#include "store/Store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "FakePlatform.h"

namespace pomelyn {
namespace {

namespace fs = std::filesystem;

// Lists everything in the folder, hidden names, temporary files and sub-folders included. It
// throws if the folder does not exist.
std::set<std::string> namesIn(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& item : fs::directory_iterator(folder)) {
    names.insert(item.path().filename().string());
  }
  return names;
}

// Reads in binary, so that bytes compare exactly. A file that cannot be opened also gives an empty
// string, so an empty result alone does not prove that the file exists.
std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Goes around the store, as another program would. The stream closes at the end of the statement,
// so the bytes are on disk on return. Parent folders are not created.
void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Gives each test its own folder, clock and store. The helpers hide the asynchronous interface:
// each hands in one request, runs the background and checks that exactly one report came.
class StoreTest : public ::testing::Test {
 protected:
  std::string storeDir() const { return home.path + "/data/Pomelyn/store"; }

  // Hands one write to the store, lets the background make it, and returns its one report.
  bool write(const std::string& key, std::optional<std::string> value) {
    // A list rather than a single flag, so that a missing or a repeated report is noticed.
    std::vector<bool> reports;
    // The callback refers to a local list, so it has to run before this helper returns; running
    // the background below sees to that.
    store.set(key, std::move(value), [&](bool stored) { reports.push_back(stored); });
    EXPECT_TRUE(reports.empty()) << "reported before the write was made";
    fake.clock.runBackground();
    EXPECT_EQ(reports.size(), 1u);
    return !reports.empty() && reports.front();
  }

  // The value the store reports for `key`, read in the background.
  std::optional<std::string> get(const std::string& key) {
    std::vector<std::optional<std::string>> reports;
    store.get(key, [&](std::optional<std::string> value) { reports.push_back(std::move(value)); });
    EXPECT_TRUE(reports.empty()) << "reported before the read was made";
    fake.clock.runBackground();
    EXPECT_EQ(reports.size(), 1u);
    // A missing report has already failed the count above; returning nothing then only avoids
    // reading an empty list.
    return reports.empty() ? std::nullopt : reports.front();
  }

  // The keys the store lists for `prefix`, at once or from the background.
  std::vector<std::string> keys(const std::string& prefix) {
    std::vector<std::vector<std::string>> reports;
    store.keys(prefix, [&](std::vector<std::string> keys) { reports.push_back(std::move(keys)); });
    fake.clock.runBackground();
    EXPECT_EQ(reports.size(), 1u);
    return reports.empty() ? std::vector<std::string>{} : reports.front();
  }

  // The order matters: the store is built from the folder's path and the clock, so both must exist
  // first. Members are destroyed in reverse, so the store can still finish its work while the
  // clock and the folder are there.
  fake::TempDir home;
  fake::FakePlatform fake;
  Store store{storeDir(), fake.clock};
};

// Letters, digits and combining marks of any script stay as they are, and so do `-`, `_` and `.`;
// the rest becomes one %XX per UTF-8 byte. The middle dot, for example, is C2 B7 in UTF-8, so
// "a·b" becomes "a%C2%B7b". Since the percent sign itself is escaped, the key "%41" gets the name
// "%2541" and cannot be confused with another key's escape, nor can a key take the form of a
// temporary file's name.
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
    EXPECT_TRUE(write(row.key, value));
    EXPECT_EQ(fileBytes(storeDir() + "/" + row.name), value);
    EXPECT_EQ(get(row.key), value);
    // Counts the key instead of comparing the whole list, because the entries of earlier rows are
    // still in the store.
    const auto listed = keys("");
    EXPECT_EQ(std::count(listed.begin(), listed.end(), row.key), 1);
  }
  // Nothing else was left in the folder: no sub-folder, no temporary file.
  EXPECT_EQ(namesIn(storeDir()).size(), std::size(rows));
}

// These keys have no file name, so a write must fail, a read must find nothing and a removal
// counts as done. The last two are not valid UTF-8: a lone FF byte, and C0 AF, an overlong form of
// the slash.
TEST_F(StoreTest, KeysThatNameNoEntryTouchNothing) {
  EXPECT_TRUE(write("kept", "1"));
  // Lies in the store's parent folder, which is what ".." would reach if it were used as a file
  // name.
  writeFile(home.path + "/data/Pomelyn/sibling", "outside");
  // The folder itself, its parent, and bytes that no page can send as a key.
  for (const std::string key : {"", ".", "..", "\xff",
                                "a\xc0\xaf"
                                "b"}) {
    SCOPED_TRACE("key \"" + key + "\"");
    EXPECT_EQ(Store::encodeKey(key), std::nullopt);
    EXPECT_EQ(store.file(key), std::nullopt);
    EXPECT_FALSE(write(key, "value"));  // nothing was stored
    EXPECT_EQ(get(key), std::nullopt);
    EXPECT_TRUE(write(key, std::nullopt));  // there is no such entry, as asked
    EXPECT_EQ(namesIn(storeDir()), std::set<std::string>{"kept"});
    EXPECT_TRUE(fs::exists(home.path + "/data/Pomelyn/sibling"));
  }
}

TEST_F(StoreTest, ValuesWriteReadAndRemove) {
  EXPECT_EQ(get("never"), std::nullopt);

  EXPECT_TRUE(write("empty", ""));
  EXPECT_EQ(get("empty"), "");
  EXPECT_EQ(fs::file_size(storeDir() + "/empty"), 0u);

  EXPECT_TRUE(write("twice", "first"));
  EXPECT_TRUE(write("twice", "second"));
  EXPECT_EQ(get("twice"), "second");

  EXPECT_TRUE(write("twice", std::nullopt));
  EXPECT_EQ(get("twice"), std::nullopt);

  // A value in parts is written as the parts one after the other.
  std::vector<bool> reports;
  const auto report = [&](bool stored) { reports.push_back(stored); };
  const auto upload = store.beginUpload("parts");
  for (const char* part : {"ab", "", "\xC3\xA9", "c"}) store.appendPart(upload, part, report);
  store.finishUpload(upload, report);
  fake.clock.runBackground();
  EXPECT_EQ(reports, std::vector<bool>(5, true));
  EXPECT_EQ(fileBytes(storeDir() + "/parts"),
            "ab\xC3\xA9"
            "c");
  EXPECT_TRUE(write("parts", std::nullopt));
  EXPECT_TRUE(write("never", std::nullopt));  // no file: already as asked
  store.flush();
  EXPECT_EQ(namesIn(storeDir()), std::set<std::string>{"empty"});
}

TEST_F(StoreTest, ValuesInPartsGoToTheirOwnFileAsTheyComeAndNowhereWhenDropped) {
  EXPECT_TRUE(write("big", "old"));
  std::vector<bool> reports;
  const auto report = [&](bool stored) { reports.push_back(stored); };
  const auto tempFiles = [&] {
    std::set<std::string> found;
    for (const auto& name : namesIn(storeDir())) {
      if (name.starts_with(Store::tempPrefix)) found.insert(fileBytes(storeDir() + "/" + name));
    }
    return found;
  };

  auto upload = store.beginUpload("big");
  store.appendPart(upload, "abc", report);
  fake.clock.runBackground();
  EXPECT_EQ(reports, std::vector<bool>{true});
  EXPECT_EQ(tempFiles(), std::set<std::string>{"abc"});
  EXPECT_EQ(get("big"), "old");
  store.appendPart(upload, "def", report);
  store.finishUpload(upload, report);
  EXPECT_EQ(get("big"), "abcdef");  // handed in after the finish: sees it
  EXPECT_EQ(reports, std::vector<bool>(3, true));
  EXPECT_EQ(get("big"), "abcdef");  // and after it was made
  EXPECT_EQ(fileBytes(storeDir() + "/big"), "abcdef");

  // Dropped, by the page or by a newer value of the key: its file goes.
  upload = store.beginUpload("big");
  store.appendPart(upload, "dropped", report);
  fake.clock.runBackground();
  store.dropUpload(upload);
  upload = store.beginUpload("big");
  store.appendPart(upload, "replaced", report);
  store.finishUpload(upload, report);
  store.set("big", "newer", report);
  fake.clock.runBackground();
  EXPECT_EQ(reports, std::vector<bool>(7, true));
  EXPECT_EQ(fileBytes(storeDir() + "/big"), "newer");
  EXPECT_EQ(tempFiles(), (std::set<std::string>{"old", "abcdef"}));  // old values, no upload
  store.flush();
  EXPECT_EQ(namesIn(storeDir()), std::set<std::string>{"big"});

  // Unknown or finished uploads store nothing; one under way when the store ends goes too.
  store.appendPart(upload, "late", report);
  store.finishUpload(upload, report);
  auto left = std::make_unique<Store>(storeDir(), fake.clock);
  left->appendPart(left->beginUpload("other"), "never finished", report);
  left->flush();
  EXPECT_EQ(tempFiles(), std::set<std::string>{"never finished"});
  left.reset();
  fake.clock.runBackground();
  EXPECT_EQ(reports,
            (std::vector<bool>{true, true, true, true, true, true, true, true, false, false}));
  EXPECT_EQ(namesIn(storeDir()), std::set<std::string>{"big"});
}

TEST_F(StoreTest, OldFilesAreWrittenOverByLaterWritesOrRemoved) {
  const auto inode = [&](const std::string& name) {
    struct stat info {};
    EXPECT_EQ(::lstat((storeDir() + "/" + name).c_str(), &info), 0) << name;
    return info.st_ino;
  };
  const auto oldFiles = [&] {
    std::map<std::string, std::string> found;  // name: content
    for (const auto& name : namesIn(storeDir())) {
      if (name.starts_with(Store::tempPrefix)) found[name] = fileBytes(storeDir() + "/" + name);
    }
    return found;
  };
  EXPECT_TRUE(write("entry", "old value"));
  EXPECT_TRUE(write("entry", "new"));
  // The write swapped the old file out of place; it stays, unseen by the page.
  auto old = oldFiles();
  ASSERT_EQ(old.size(), 1u);
  const std::string first = old.begin()->first;
  EXPECT_EQ(old.begin()->second, "old value");
  const auto firstInode = inode(first);
  EXPECT_EQ(fileBytes(storeDir() + "/entry"), "new");
  EXPECT_EQ(keys(""), std::vector<std::string>{"entry"});

  // Until it has rested, a write makes a new file.
  EXPECT_TRUE(write("entry", "newer"));
  EXPECT_EQ(oldFiles().size(), 2u);
  EXPECT_EQ(fileBytes(storeDir() + "/" + first), "old value");
  // Then the next write goes over it, the oldest first, whatever its key; a shorter value leaves
  // nothing of the old one.
  fake.clock.advance(Store::spareRest);
  EXPECT_TRUE(write("other", "short"));
  EXPECT_EQ(inode("other"), firstInode);
  EXPECT_EQ(fileBytes(storeDir() + "/other"), "short");
  old = oldFiles();
  ASSERT_EQ(old.size(), 1u);
  EXPECT_EQ(old.begin()->second, "new");

  // An old file that got another name meanwhile (a backup made of links, say) is no longer the
  // store's alone: it is not written over, and the store only removes its own name of it.
  const std::string backup = home.path + "/backup";
  ASSERT_EQ(::link((storeDir() + "/" + old.begin()->first).c_str(), backup.c_str()), 0);
  EXPECT_TRUE(write("third", "value"));
  EXPECT_EQ(fileBytes(backup), "new");
  EXPECT_EQ(fileBytes(storeDir() + "/third"), "value");
  EXPECT_EQ(oldFiles().size(), 0u);

  // A large old file is not kept: it is removed a while after the write. A small one stays
  // until the end of the run.
  EXPECT_TRUE(write("large", std::string(128 * 1024, 'l')));
  EXPECT_TRUE(write("large", "small"));
  EXPECT_TRUE(write("third", "again"));
  EXPECT_EQ(oldFiles().size(), 2u);
  fake.clock.advance(Store::tidyDelay);
  fake.clock.runBackground();
  old = oldFiles();
  ASSERT_EQ(old.size(), 1u);
  EXPECT_EQ(old.begin()->second, "value");
  store.flush();
  EXPECT_EQ(namesIn(storeDir()), (std::set<std::string>{"entry", "large", "other", "third"}));
}

// A clock whose background work waits, while `holding`, until release().
class HoldingClock : public fake::FakeClock {
 public:
  void inBackground(std::function<void()> work, std::function<void()> done) override {
    if (!holding) return FakeClock::inBackground(std::move(work), std::move(done));
    held.emplace_back(std::move(work), std::move(done));
  }
  void release() {
    holding = false;
    for (auto& [work, done] : held) FakeClock::inBackground(std::move(work), std::move(done));
    held.clear();
    runBackground();
  }
  bool holding = false;
  std::vector<std::pair<std::function<void()>, std::function<void()>>> held;
};

TEST(StoreReads, AnOldFileIsNotWrittenOverWhileAReadMayHaveItOpen) {
  fake::TempDir home;
  HoldingClock clock;
  const std::string dir = home.path + "/store";
  Store store(dir, clock);
  const auto set = [&](const std::string& key, const std::string& value) {
    store.set(key, value, [](bool stored) { EXPECT_TRUE(stored); });
    clock.runBackground();
  };
  const auto oldValues = [&] {
    std::set<std::string> found;
    for (const auto& name : namesIn(dir)) {
      if (name.starts_with(Store::tempPrefix)) found.insert(fileBytes(dir + "/" + name));
    }
    return found;
  };
  set("read", "old");
  bool read = false;
  clock.holding = true;
  store.get("read", [&](std::optional<std::string> value) { read = value.has_value(); });
  clock.holding = false;
  // The read may open the entry before this write swaps its file out.
  set("read", "new");
  clock.advance(Store::spareRest);
  set("other", "written while the read lasts");
  EXPECT_EQ(oldValues(), std::set<std::string>{"old"});
  clock.release();
  EXPECT_TRUE(read);
  set("last", "written after it");
  EXPECT_EQ(oldValues(), std::set<std::string>{});
  EXPECT_EQ(fileBytes(dir + "/last"), "written after it");
}

TEST_F(StoreTest, FailedWritesReportFalseAndLeaveTheEntryAsItWas) {
  const std::string dir = storeDir();
  EXPECT_TRUE(write("kept", "old"));
  // A folder with a file in it can be neither replaced by a file nor removed like one, so both
  // kinds of request on this key fail.
  fs::create_directory(dir + "/folder");
  writeFile(dir + "/folder/inside", "x");
  struct Row {
    const char* label;
    std::string key;
    std::optional<std::string> value;
  };
  const Row rows[] = {
      {"name longer than the file system allows", std::string(300, 'x'), "value"},
      {"86 CJK letters: 258 bytes of name",
       [] {
         std::string key;
         // The limit of 255 applies to bytes, not characters: each of these letters takes 3 bytes
         // and stays unescaped, so 86 of them make 258.
         for (int i = 0; i < 86; ++i) key += "\u4e2d";
         return key;
       }(),
       "value"},
      {"a folder in the entry's place", "folder", "value"},
      {"removing a folder that is not empty", "folder", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_FALSE(write(row.key, row.value));
  }
  EXPECT_EQ(fileBytes(dir + "/folder/inside"), "x");
  EXPECT_EQ(get("kept"), "old");
  EXPECT_EQ(namesIn(dir), (std::set<std::string>{"kept", "folder"}));  // no temporary file left
}

TEST_F(StoreTest, AFolderThatCannotBeMadeFailsEveryWrite) {
  // A regular file where a parent folder is needed, so the store's folder cannot be created
  // beneath it. Writes then report failure, while reads and listings come back empty.
  writeFile(home.path + "/data", "a file where the folder would go");
  EXPECT_FALSE(write("key", "value"));
  EXPECT_EQ(get("key"), std::nullopt);
  EXPECT_EQ(keys(""), std::vector<std::string>{});
}

TEST_F(StoreTest, UnreadableEntriesReadAsNothing) {
  EXPECT_TRUE(write("ok", "1"));
  // E9 alone is "é" in Latin-1 but is not valid UTF-8, so the value is treated as absent rather
  // than passed on as broken text.
  writeFile(storeDir() + "/latin1", "caf\xe9");
  fs::create_directory(storeDir() + "/folder");
  EXPECT_EQ(get("latin1"), std::nullopt);
  EXPECT_EQ(get("folder"), std::nullopt);
}

TEST_F(StoreTest, ListingDecodesForeignNamesAndDropsMalformedOnes) {
  EXPECT_TRUE(write("Save/1", "a"));
  EXPECT_TRUE(write("save/2", "b"));
  const std::string dir = store.dir();
  // The first two are listed, "%2Fslash" as the key "/slash". The others are left out: two have
  // broken escapes, one decodes to a lone E9 byte that is not UTF-8, and the last has a temporary
  // file's prefix.
  for (const char* name :
       {".directory", "%2Fslash", "bad%zz", "bad%4", "latin%E9", ".%tmp-Ab12Cd"}) {
    writeFile(dir + "/" + name, "x");
  }
  // Listing goes by names alone, so a sub-folder appears as a key although reading it gives
  // nothing.
  fs::create_directory(dir + "/folder");

  // Put there by something else: the listing reads the folder again.
  EXPECT_EQ(keys(""),
            (std::vector<std::string>{".directory", "/slash", "Save/1", "folder", "save/2"}));
  fs::remove(dir + "/folder");
  EXPECT_EQ(keys("f"), std::vector<std::string>{});
  // Prefixes are compared with their case, so "Save/1" is not included.
  EXPECT_EQ(keys("save"), std::vector<std::string>{"save/2"});
  // The prefix is matched against the decoded key, not the file name "Save%2F1", and a whole key
  // is a prefix of itself.
  EXPECT_EQ(keys("Save/1"), std::vector<std::string>{"Save/1"});
  EXPECT_EQ(keys("Save/1/"), std::vector<std::string>{});
}

TEST_F(StoreTest, FolderDeletedWhileRunningComesBack) {
  EXPECT_TRUE(write("before", "1"));
  fs::remove_all(storeDir());
  // The listing notices that the folder is gone instead of repeating the keys it knew, and it
  // creates the folder again, as the next line checks.
  EXPECT_EQ(keys(""), std::vector<std::string>{});
  EXPECT_TRUE(fs::is_directory(storeDir()));
  fs::remove_all(storeDir());
  EXPECT_TRUE(write("after", "2"));
  EXPECT_EQ(fileBytes(storeDir() + "/after"), "2");
}

// Writes are made later, in the background; everything the main thread asks in the meantime
// already sees them, and each report comes only once its entry is on disk.
TEST_F(StoreTest, WritesAreMadeInOrderAndReadsSeeThemAtOnce) {
  fs::create_directories(storeDir());
  writeFile(storeDir() + "/c", "on disk");
  std::vector<std::string> reports;
  std::map<std::string, std::optional<std::string>> newest;
  const auto hand = [&](const std::string& key, std::optional<std::string> value) {
    const std::string label = key + "=" + value.value_or("removed");
    // Recorded before the store is called, since the report compares the disk with the newest
    // value handed in, not with the value of its own write.
    newest[key] = value;
    // The label and key are copied because the callback runs after this helper has returned; the
    // two captured by reference live until the end of the test.
    store.set(key, value, [this, &reports, &newest, label, key](bool stored) {
      EXPECT_TRUE(stored) << label;
      // By the time of the report the disk holds the newest value handed in for the key.
      const auto& value = newest.at(key);
      EXPECT_EQ(fs::exists(storeDir() + "/" + key), value.has_value()) << label;
      if (value) {
        EXPECT_EQ(fileBytes(storeDir() + "/" + key), *value) << label;
      }
      reports.push_back(label);
    });
  };
  hand("a", "1");
  hand("b", "1");
  hand("a", "2");
  hand("c", std::nullopt);
  hand("d", "1");
  hand("d", std::nullopt);

  // Reads and listings handed in now see the newest value of each key, made or not.
  std::map<std::string, std::optional<std::string>> read;
  for (const char* key : {"a", "b", "c", "d"}) {
    store.get(key, [&read, key](std::optional<std::string> value) { read[key] = value; });
  }
  std::vector<std::string> listed;
  store.keys("", [&](std::vector<std::string> keys) { listed = keys; });
  EXPECT_TRUE(reports.empty());
  // Only the file put there by hand exists: none of the six requests has touched the disk yet.
  EXPECT_EQ(namesIn(storeDir()), std::set<std::string>{"c"});

  fake.clock.runBackground();
  // Each read sees the last request for its key. "c" gives nothing although its file was still on
  // disk when the read was handed in, and "d" was set and removed before either was made.
  EXPECT_EQ(read, (std::map<std::string, std::optional<std::string>>{
                      {"a", "2"}, {"b", "1"}, {"c", std::nullopt}, {"d", std::nullopt}}));
  EXPECT_EQ(listed, (std::vector<std::string>{"a", "b"}));
  // "a=1" was never made: "a=2" took its place, after "b=1", and reports for both.
  EXPECT_EQ(reports,
            (std::vector<std::string>{"b=1", "a=1", "a=2", "c=removed", "d=1", "d=removed"}));
  EXPECT_EQ(namesIn(storeDir()), (std::set<std::string>{"a", "b"}));
  // Read again with no writes waiting, so that the answer no longer depends on a pending value.
  EXPECT_EQ(get("a"), "2");
}

TEST_F(StoreTest, EndingTheStoreFinishesItsWritesWithoutTheBackground) {
  auto early = std::make_unique<Store>(storeDir(), fake.clock);
  std::vector<bool> reports;
  early->set("saved", "at quit", [&](bool stored) { reports.push_back(stored); });
  // Destroying the store makes the waiting write and calls its report before returning, so
  // whatever the callback refers to must still be alive here.
  early.reset();
  EXPECT_EQ(reports, std::vector<bool>{true});
  EXPECT_EQ(fileBytes(storeDir() + "/saved"), "at quit");
  fake.clock.runBackground();  // the work handed to the background finds nothing left to do
  EXPECT_EQ(reports, std::vector<bool>{true});
}

// A temporary name holds the writer's process id and a counter. The sweep at the start removes
// files whose writer no longer runs, and also files under this process's own id, because they can
// only be left from an earlier process that had the same number.
TEST_F(StoreTest, StartSweepsTheTemporaryFilesOfWritersThatAreGone) {
  const pid_t gone = fork();
  // The child leaves with _exit() so that it does not run the test program's exit handlers or
  // flush its copied output buffers.
  if (gone == 0) _exit(0);
  ASSERT_GT(gone, 0);
  // Waiting for the child also releases its process id; until then the ended child would still
  // count as an existing process.
  ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
  const std::string goneId = std::to_string(gone);
  // The parent process serves as another writer that is still running.
  const std::string alive = std::to_string(getppid());
  const std::string ours = std::to_string(getpid());

  struct Row {
    std::string name;
    bool kept;
  };
  // Only the exact form counts: the prefix, digits, a hyphen and digits. A name without the
  // counter, with a letter before the id or with a second hyphen is left alone even though the
  // process is gone.
  const Row rows[] = {
      {".%tmp-" + goneId + "-0", false},
      {".%tmp-" + goneId + "-17", false},
      {".%tmp-" + ours + "-3", false},  // an earlier process's: ours has written nothing yet
      {".%tmp-" + alive + "-0", true},  // a writer at work
      {".%tmp-" + goneId, true},        // not a name the store makes
      {".%tmp-x" + goneId + "-0", true},
      {".%tmp--" + goneId + "-0", true},
      {".%tmp-", true},
      {"tmp-" + goneId + "-0", true},  // a key
  };
  fs::create_directories(storeDir());
  for (const Row& row : rows) writeFile(storeDir() + "/" + row.name, "half");
  EXPECT_EQ(namesIn(storeDir()).size(), std::size(rows));

  store.start();
  // The sweep is queued as a single background job, so starting the store does not wait for the
  // disk.
  EXPECT_EQ(fake.clock.pendingBackground(), 1u);
  fake.clock.runBackground();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(fs::exists(storeDir() + "/" + row.name), row.kept);
  }
}

// The inner block creates and destroys a store that is never used. Neither step may create a
// folder or queue work.
TEST_F(StoreTest, NothingIsTouchedBeforeStartOrAWrite) {
  { Store unused(storeDir(), fake.clock); }
  EXPECT_FALSE(fs::exists(home.path + "/data"));
  EXPECT_EQ(fake.clock.pendingBackground(), 0u);
}

TEST_F(StoreTest, UserFolderIsUnderTheDataHome) {
  EXPECT_EQ(Store::userDir(home.path + "/data"), storeDir());
}

TEST(StoreNames, MalformedNamesDecodeToNothing) {
  // Lower-case hex digits are accepted although the encoder writes upper case. The decoded bytes
  // must also be valid UTF-8, which rules out a lone FF, whether escaped or raw, and C0 AE, an
  // overlong form of the dot.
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
