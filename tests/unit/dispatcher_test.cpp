/*
 * Posts messages of the shape a page sends to a Dispatcher and checks the one value or error that
 * comes back. The desktop, clock and photo decoder are fakes, while the store writes to a
 * temporary folder, so some tests also look at the files. Messages go through the fixture's
 * post(), which makes the dispatcher on first use and runs the background work before it looks at
 * the reply. Store contents and unfinished uploads last through a test, so the order of its posts
 * matters, and the next test starts afresh.
 */
#include "dispatch/Dispatcher.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>

#include "FakePlatform.h"

namespace pomelyn {
namespace {

using Json = PageValue;

// The order of the members matters: the store and the photo intake are built from members above
// them. The dispatcher, declared last, is destroyed first, while all it was given still exists,
// and the temporary folder goes last.
class DispatcherTest : public ::testing::Test {
 protected:
  // Posts `body` and returns the probe after checking that exactly one reply came.
  fake::ReplyProbe post(Json body) {
    fake::ReplyProbe probe;
    if (!dispatcher) dispatcher.emplace(fake.desktop, store, photos, run.get());
    dispatcher->dispatch(std::move(body), probe.reply());
    fake.clock.runBackground();  // store writes answer once they are made
    // Counted after the background work has run, so an answer given at once and a second one given
    // later would show up as 2.
    EXPECT_EQ(probe.calls, 1);
    // The two flags must differ, so a reply with both a value and an error fails just like one
    // with neither.
    EXPECT_NE(probe.value.has_value(), probe.error.has_value()) << "a value or an error";
    return probe;
  }

  fake::TempDir home;
  fake::FakePlatform fake;
  Store store{home.path + "/store", fake.clock};
  PhotoLinks links;
  PhotoIntake photos{fake.desktop, fake.clock, fake.photoDecoder, links};
  std::unique_ptr<SelfTest> run;         // none: a normal run
  std::optional<Dispatcher> dispatcher;  // made at the first post, with `run` as it is then
};

struct Exchange {
  const char* label;
  Json body;
  // `{}` leaves this empty, for rows that expect an error. A Json null is a value that is present
  // and null, which is the answer for a key that is not stored.
  std::optional<Json> value;
  std::optional<std::string> error = std::nullopt;
};

// The rows run in order against one store, so later rows see what earlier ones wrote.
TEST_F(DispatcherTest, AnswersEachMessageOnceWithTheProtocolsValues) {
  const Json null = nullptr;
  // An action that is not text is a bad message, while a text that matches no action, even the
  // empty one, is an unknown action. For a set, any value that is not text removes the key. The
  // key 7 reads as the empty key: storing under it answers false, but removing it answers true,
  // since it is absent afterwards. The key of 256 bytes is one over the 255 that Linux file
  // systems commonly allow in a name.
  const Exchange rows[] = {
      {"text body", "store", {}, "bad message"},
      {"number body", 3, {}, "bad message"},
      {"list body", Json::array({"store"}), {}, "bad message"},
      {"null body", null, {}, "bad message"},
      {"map without action", Json::object(), {}, "bad message"},
      {"action is a number", {{"action", 1}}, {}, "bad message"},
      {"action is null", {{"action", null}}, {}, "bad message"},
      {"action is a list", {{"action", Json::array({"store"})}}, {}, "bad message"},
      {"action in another case", {{"action", "Store"}}, {}, "unknown action"},
      {"empty action", {{"action", ""}}, {}, "unknown action"},
      {"unknown action", {{"action", "vibrate"}}, {}, "unknown action"},

      {"get without op or key is the empty key", {{"action", "store"}}, null},
      {"set", {{"action", "store"}, {"op", "set"}, {"key", "k"}, {"value", "v"}}, true},
      {"get", {{"action", "store"}, {"op", "get"}, {"key", "k"}}, "v"},
      {"op that is not text means get", {{"action", "store"}, {"op", 5}, {"key", "k"}}, "v"},
      {"keys without key lists all", {{"action", "store"}, {"op", "keys"}}, Json::array({"k"})},
      {"keys with a prefix", {{"action", "store"}, {"op", "keys"}, {"key", "K"}}, Json::array()},
      {"set without value removes", {{"action", "store"}, {"op", "set"}, {"key", "k"}}, true},
      {"removed", {{"action", "store"}, {"key", "k"}}, null},
      {"set empty text", {{"action", "store"}, {"op", "set"}, {"key", "e"}, {"value", ""}}, true},
      {"empty text is not null", {{"action", "store"}, {"key", "e"}}, ""},
      {"number value removes",
       {{"action", "store"}, {"op", "set"}, {"key", "e"}, {"value", 5}},
       true},
      {"removed by number", {{"action", "store"}, {"key", "e"}}, null},
      {"set again", {{"action", "store"}, {"op", "set"}, {"key", "e"}, {"value", "x"}}, true},
      {"boolean value removes",
       {{"action", "store"}, {"op", "set"}, {"key", "e"}, {"value", false}},
       true},
      {"removed by boolean", {{"action", "store"}, {"key", "e"}}, null},
      {"key that is not text is the empty key, which cannot be stored",
       {{"action", "store"}, {"op", "set"}, {"key", 7}, {"value", "x"}},
       false},
      {"removing the empty key leaves it absent",
       {{"action", "store"}, {"op", "set"}, {"key", ""}},
       true},
      {"name too long for the file system is not stored",
       {{"action", "store"}, {"op", "set"}, {"key", std::string(256, 'k')}, {"value", "x"}},
       false},
      {"empty key stores nothing", {{"action", "store"}, {"op", "keys"}}, Json::array()},
      {"unknown op", {{"action", "store"}, {"op", "delete"}}, {}, "unknown op"},
      {"op in another case", {{"action", "store"}, {"op", "GET"}}, {}, "unknown op"},

      {"haptic", {{"action", "haptic"}}, true},
      {"haptic medium", {{"action", "haptic"}, {"kind", "medium"}}, true},
      {"haptic other kind", {{"action", "haptic"}, {"kind", 3}}, true},
      {"log", {{"action", "log"}, {"text", "hello"}}, true},
      {"log without text", {{"action", "log"}, {"text", Json::array()}}, true},
      {"selftest outside a self-test", {{"action", "selftest"}, {"kind", "done"}}, true},
      {"ready", {{"action", "ready"}}, true},
      {"ready again", {{"action", "ready"}}, true},
  };
  for (const Exchange& row : rows) {
    SCOPED_TRACE(row.label);
    const auto probe = post(row.body);
    EXPECT_EQ(probe.value, row.value);
    EXPECT_EQ(probe.error, row.error);
  }
  // One line for each of the two log rows; the text that was a list is logged as an empty line.
  EXPECT_EQ(fake.desktop.systemLogLines, (std::vector<std::string>{"hello", ""}));
  EXPECT_TRUE(photos.isReady());
  // The "done" message, sent outside a self-test run, was answered with true but must not end the
  // app.
  EXPECT_TRUE(fake.desktop.exits.empty());
}

// A value in parts: {action: "store", op: "set", key, value, part, parts, upload}.
Json part(const char* key, Json value, Json index, Json count, const char* upload = "u") {
  // Index and count are Json and not numbers so that rows can also send "0", -1 or 0.5. Rows that
  // give no upload name share "u".
  Json body = {
      {"action", "store"},         {"op", "set"},     {"key", key}, {"part", std::move(index)},
      {"parts", std::move(count)}, {"upload", upload}};
  // A null value leaves the field out of the message, which is how a row sends a part without a
  // value.
  if (!value.is_null()) body["value"] = std::move(value);
  return body;
}
Json get(const char* key) {
  return {{"action", "store"}, {"op", "get"}, {"key", key}};
}
Json set(const char* key, const char* value) {
  return {{"action", "store"}, {"op", "set"}, {"key", key}, {"value", value}};
}

// The rows run in order, so each sees what the rows before it sent.
TEST_F(DispatcherTest, ValuesInPartsAreStoredWholeOnlyWhenEveryPartCameInOrder) {
  const Json null = nullptr;
  // Indexes count from 0, so three parts are 0, 1 and 2, and "ab", "cd", "ef" are stored as
  // "abcdef" when part 2 arrives. A refusal is the value false, not an error, and it drops the
  // upload: after part 2 came in place of part 1, the right part 1 is refused too. What was stored
  // under the key before stays until an upload is complete, or a whole value or a removal comes.
  const Exchange rows[] = {
      {"first of three", part("big", "ab", 0, 3), true},
      {"nothing is stored before the last part", get("big"), null},
      {"second", part("big", "cd", 1, 3), true},
      {"last: the whole value is stored", part("big", "ef", 2, 3), true},
      {"read back", get("big"), "abcdef"},
      {"one part alone", part("one", "x", 0, 1), true},
      {"read back one", get("one"), "x"},

      {"a new upload", part("big", "1", 0, 3), true},
      {"a part skipped is refused", part("big", "3", 2, 3), false},
      {"and the upload is dropped", part("big", "2", 1, 3), false},
      {"the old value stays", get("big"), "abcdef"},

      {"an upload", part("big", "a", 0, 2, "u1"), true},
      {"another upload of the key starts over", part("big", "b", 0, 2, "u2"), true},
      {"the first one's next part is refused", part("big", "c", 1, 2, "u1"), false},
      {"and has dropped the second", part("big", "d", 1, 2, "u2"), false},
      {"still the old value", get("big"), "abcdef"},

      {"an upload named u3", part("big", "a", 0, 2, "u3"), true},
      {"a second first part under that name", part("big", "b", 0, 2, "u3"), false},
      {"drops the upload: its parts could mix", part("big", "c", 1, 2, "u3"), false},
      {"the old value once more", get("big"), "abcdef"},

      {"an upload to be replaced", part("big", "a", 0, 2), true},
      {"a whole value", set("big", "whole"), true},
      {"replaces the upload", part("big", "b", 1, 2), false},
      {"an upload to be removed", part("big", "a", 0, 2), true},
      {"a removal", {{"action", "store"}, {"op", "set"}, {"key", "big"}}, true},
      {"drops the upload", part("big", "b", 1, 2), false},
      {"removed", get("big"), null},

      {"parts of another count", part("n", "a", 0, 2), true},
      {"are refused", part("n", "b", 1, 3), false},
      {"a count of none", part("n", "a", 0, 0), false},
      {"an index that is text", part("n", "a", "0", 1), false},
      {"a negative index", part("n", "a", -1, 1), false},
      {"a fractional index", part("n", "a", 0.5, 1), false},
      {"a part without a value", part("n", null, 0, 1), false},
      {"an index past the count", part("n", "a", 1, 1), false},
      {"none of these stored anything", get("n"), null},

      // Only a set with all three fields is a part; else they are fields like any other.
      {"a set with a stray part field",
       {{"action", "store"},
        {"op", "set"},
        {"key", "s"},
        {"value", "v"},
        {"part", 0},
        {"parts", 1}},
       true},
      {"is a whole value", get("s"), "v"},
  };
  for (const Exchange& row : rows) {
    SCOPED_TRACE(row.label);
    const auto probe = post(row.body);
    EXPECT_EQ(probe.value, row.value);
    EXPECT_EQ(probe.error, row.error);
  }
  // The last rows for "big" removed it, and its file must be gone as well. The key "one" keeps a
  // file of that very name.
  EXPECT_FALSE(std::filesystem::exists(home.path + "/store/big"));
  EXPECT_TRUE(std::filesystem::is_regular_file(home.path + "/store/one"));
}

TEST_F(DispatcherTest, TheUploadThatWaitedLongestGoesWhenTooManyAreUnderWay) {
  // Fills every place for unfinished uploads with first parts, k0 being the oldest.
  for (size_t i = 0; i < PartsUpload::maxUploads; ++i) {
    const std::string key = std::string("k").append(std::to_string(i));  // no -Wrestrict at -O3
    EXPECT_EQ(post(part(key.c_str(), "a", 0, 2)).value, Json(true));
  }
  // One upload more than the limit is still accepted; room is made by dropping k0, not by refusing
  // the newcomer.
  EXPECT_EQ(post(part("one more", "a", 0, 2)).value, Json(true));
  EXPECT_EQ(post(part("k0", "b", 1, 2)).value, Json(false)) << "k0 waited longest";
  // k1 was next in age and still completes, so just one upload was dropped. Its two parts "a" and
  // "b" are read back below as "ab".
  EXPECT_EQ(post(part("k1", "b", 1, 2)).value, Json(true));
  EXPECT_EQ(post(part("one more", "b", 1, 2)).value, Json(true));
  EXPECT_EQ(post(get("k1")).value, Json("ab"));
}

TEST_F(DispatcherTest, ThePartsOfAPageThatIsGoneAreDropped) {
  EXPECT_EQ(post(part("k", "a", 0, 2)).value, Json(true));
  // Needs the post above it, since the dispatcher does not exist before the first one.
  dispatcher->pageGone();
  EXPECT_EQ(post(part("k", "b", 1, 2)).value, Json(false));
  // Nothing of it is left on disk: the part went to a file of its own, now removed.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home.path + "/store"),
                          std::filesystem::directory_iterator()),
            0);
  // The refused second part must not have been stored as a value of its own, so the key is still
  // absent.
  EXPECT_EQ(post(get("k")).value, Json(nullptr));
}

TEST_F(DispatcherTest, SelfTestGetsTheLogLinesAndItsOwnMessages) {
  const fake::TempDir runDir;
  // Must come before the first post: the dispatcher takes the pointer when it is made, and a run
  // set later would not reach it.
  run = std::make_unique<SelfTest>(runDir.path, fake.platform);

  EXPECT_EQ(post({{"action", "log"}, {"text", "hi"}}).value, Json(true));
  EXPECT_EQ(fake.desktop.systemLogLines, std::vector<std::string>{"hi"});
  // In a self-test run a page's log message goes to two places, the system log and the output.
  // There "page: " marks it, whereas the text of a selftest message of kind log, sent below,
  // follows "SELFTEST log " directly.
  EXPECT_NE(fake.desktop.out.find("SELFTEST log page: hi\n"), std::string::npos);

  EXPECT_EQ(post({{"action", "selftest"}, {"kind", "log"}, {"text", "from the page"}}).value,
            Json(true));
  EXPECT_NE(fake.desktop.out.find("SELFTEST log from the page\n"), std::string::npos);
}

// Builds from the inside out, so a depth of 2 gives [["bottom"]] and 0 gives just the text. The
// loop keeps the building itself free of recursion.
Json deeplyNested(int depth) {
  Json value = "bottom";
  for (int i = 0; i < depth; ++i) {
    Json outer = Json::array();
    outer.push_back(std::move(value));  // moved, never copied: a copy recurses per level
    value = std::move(outer);
  }
  return value;
}

TEST_F(DispatcherTest, MalformedBodiesAreAnsweredOnceAndChangeNothing) {
  struct Row {
    const char* label;
    Json body;
    // Empty when the message must be answered with a value; which value it is does not matter
    // here.
    std::optional<std::string> error;
  };
  Json deepAction = {{"action", deeplyNested(100000)}};
  Json deepFields = {{"action", "store"}, {"op", "set"}, {"key", deeplyNested(100000)}};
  Json hugeAction = {{"action", std::string(8 << 20, 'a')}};
  Json hugeKey = {{"action", "store"}, {"op", "get"}, {"key", std::string(1 << 20, 'k')}};
  Json hugeOp = {{"action", "store"}, {"op", std::string(1 << 20, 'o')}};
  // The row with deep fields has a key that is not text, so it is read as the empty key, and
  // having no value makes it a removal, which is no error. The action with a NUL is 4 bytes long:
  // compared over its full length it is unknown, but cut at the NUL it would pass for "log".
  Row rows[] = {
      {"deep list body", deeplyNested(100000), "bad message"},
      {"deep action", std::move(deepAction), "bad message"},
      {"deep fields fall back to defaults", std::move(deepFields), std::nullopt},
      {"huge action", std::move(hugeAction), "unknown action"},
      {"huge key", std::move(hugeKey), std::nullopt},
      {"huge op", std::move(hugeOp), "unknown op"},
      {"NUL in action", {{"action", std::string("log\0", 4)}}, "unknown action"},
  };
  // The rows are not const, so that each body can be moved into post(). A copy of the deep ones
  // would recurse through 100000 levels.
  for (Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(post(std::move(row.body)).error, row.error);
  }
  // An empty list of keys shows that none of the bodies above got anything stored.
  EXPECT_EQ(post({{"action", "store"}, {"op", "keys"}}).value, Json::array());
}

// Any shape of body: never a crash, always exactly one answer with a known error text.
TEST_F(DispatcherTest, RandomBodiesAlwaysGetOneAnswer) {
  // The fixed seed makes the generator give the same numbers on each run, so a failing body can be
  // met again with the same standard library.
  std::mt19937 random(20240611);
  // Real action and operation names are among the atoms, so that some bodies get past the first
  // checks; "." and "../.." are there to turn up as keys.
  const std::vector<Json> atoms = {nullptr, true,  0,        -1.5,       "",    "store",
                                   "ready", "log", "haptic", "selftest", "get", "set",
                                   "keys",  "k",   "../..",  "."};
  const std::vector<std::string> fields = {"action", "op",   "key",   "value", "kind",
                                           "text",   "part", "parts", "upload"};
  // Gives an index from 0 to n - 1, both included. n must not be 0, because n - 1 would wrap round
  // to the largest size_t.
  const auto pick = [&](size_t n) {
    return std::uniform_int_distribution<size_t>(0, n - 1)(random);
  };
  // A std::function, because the lambda calls itself through this name, which it captures by
  // reference.
  std::function<Json(int)> make = [&](int depth) -> Json {
    // Below depth 4 the choice is an atom one time in four, a list one time in four and otherwise
    // a map. From depth 4 on only atoms are made, which ends the recursion with at most four
    // containers inside one another.
    switch (depth > 3 ? 0 : pick(4)) {
      case 0:
        return atoms[pick(atoms.size())];
      case 1: {
        Json list = Json::array();
        for (size_t i = pick(4); i > 0; --i) list.push_back(make(depth + 1));
        return list;
      }
      default: {
        Json map = Json::object();
        // Up to four fields are drawn, and a name drawn twice overwrites the earlier one, so the
        // map may end up with fewer.
        for (size_t i = pick(5); i > 0; --i) map[fields[pick(fields.size())]] = make(depth + 1);
        return map;
      }
    }
  };
  // All the bodies go to one dispatcher and store, so later ones also meet keys and unfinished
  // uploads that earlier ones left.
  for (int i = 0; i < 3000; ++i) {
    Json body = make(0);
    // The text is taken before the body is moved away on the next line, so a failure can still
    // show what was sent.
    SCOPED_TRACE(body.dump());
    const auto probe = post(std::move(body));
    // Any value will do as an answer, since a random body may be a valid message; only error texts
    // are held to the known three.
    if (probe.error) {
      EXPECT_TRUE(*probe.error == "bad message" || *probe.error == "unknown action" ||
                  *probe.error == "unknown op");
    }
  }
}

}  // namespace
}  // namespace pomelyn
