// The self-test log: stamps, line texts, the two destinations and the fatal error.
#include <cmath>
#include <limits>

#include "selftest_fixture.h"

namespace pomelyn::testing {
namespace {

namespace fs = std::filesystem;

// The number has one decimal and is padded on the left to seven characters, so stamps line up
// below 100000 seconds. 3.27 rounds to 3.3 and gets four blanks, 9999.94 rounds down to 9999.9 and
// gets one. From 100000 on, the stamp grows wider instead of being cut.
TEST(SelfTestLog, Stamps) {
  const std::pair<double, const char*> rows[] = {
      {0.04, "    0.0s"},  {3.27, "    3.3s"},    {61, "   61.0s"},           {9999.94, " 9999.9s"},
      {10000, "10000.0s"}, {100000, "100000.0s"}, {1e12, "1000000000000.0s"},
  };
  for (const auto& [seconds, expected] : rows) {
    SCOPED_TRACE(seconds);
    EXPECT_EQ(SelfTestLog::stamp(seconds), expected);
  }
}

// An absent value and a JSON null both give empty text. In strings a line break becomes " | ",
// with CR LF taken as one break. Other values print as compact JSON, where a break inside a string
// is already escaped, and NaN, which JSON cannot express, prints as null.
TEST(SelfTestLog, TextPutsAnyValueOnOneLine) {
  struct Row {
    const char* label;
    std::optional<PageValue> value;
    std::string expected;
  };
  const Row rows[] = {
      {"nothing", std::nullopt, ""},
      {"null", PageValue(nullptr), ""},
      {"text", PageValue("plain text"), "plain text"},
      {"all three line breaks", PageValue("a\r\nb\nc\rd"), "a | b | c | d"},
      {"LF then CR are two breaks", PageValue("a\n\rb"), "a |  | b"},
      {"integer", PageValue(42), "42"},
      {"fraction", PageValue(1.5), "1.5"},
      {"boolean", PageValue(false), "false"},
      {"not a number", PageValue(std::nan("")), "null"},
      {"list with a path", PageValue::parse(R"(["a/b", 1, null])"), R"(["a/b",1,null])"},
      {"map, sorted, escapes kept", PageValue::parse(R"({"b": "x\ny", "a": 1})"),
       R"({"a":1,"b":"x\ny"})"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(SelfTestLog::text(row.value), row.expected);
  }
}

class SelfTestSay : public SelfTestFixture {};

TEST_F(SelfTestSay, WritesTheFileLineAndTheStandardOutputLine) {
  struct Row {
    double at;
    std::string kind;
    std::string text;
    std::string fileLine;
    std::string outLine;
  };
  // The file line leaves out the kind "log", while standard output names it. The last row shows
  // that say() itself passes line breaks through.
  const Row rows[] = {
      {3.27, "note", "exit 0", "    3.3s  note exit 0\n", "SELFTEST note exit 0\n"},
      {61, "log", "hello", "   61.0s  hello\n", "SELFTEST log hello\n"},
      {61.2, "snap", "board.png", "   61.2s  snap board.png\n", "SELFTEST snap board.png\n"},
      {70, "log", "two\nlines", "   70.0s  two\nlines\n", "SELFTEST log two\nlines\n"},
  };
  SelfTest& run = prepared();
  const double start = run.started;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.kind + " " + row.text);
    const std::string before = readFile(runDir + "/selftest.log");
    fake.desktop.out.clear();
    fake.desktop.outWrites.clear();
    // Stamps count from the run's start, so each row sets an absolute time instead of advancing
    // the clock.
    fake.clock.wall = start + row.at;
    run.say(row.kind, row.text);
    EXPECT_EQ(readFile(runDir + "/selftest.log"), before + row.fileLine);
    EXPECT_EQ(fake.desktop.out, row.outLine);
    // The text and its line feed go out in a single write.
    EXPECT_EQ(fake.desktop.outWrites, std::vector<size_t>{row.outLine.size()});
  }
}

TEST_F(SelfTestSay, AFullDiskLosesOnlyTheFileLine) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  fs::create_directories(runDir);
  fs::create_symlink("/dev/full", runDir + "/selftest.log");
  SelfTest& run = prepared();
  run.note("still running");
  EXPECT_TRUE(fake.desktop.exits.empty());
  EXPECT_NE(fake.desktop.out.find("SELFTEST note still running\n"), std::string::npos);
}

TEST_F(SelfTestSay, FailWritesTheErrorLineAndEndsWithStatus3) {
  SelfTest& run = prepared();
  const std::string log = readFile(runDir + "/selftest.log");
  // prepare() has already printed the two header lines.
  fake.desktop.out.clear();
  // The fake platform records the exit status and returns, so the checks below still run.
  run.fail("something broke");
  EXPECT_EQ(fake.desktop.err, "SELFTEST error something broke\n");
  EXPECT_EQ(fake.desktop.exits, std::vector<int>{3});
  EXPECT_EQ(readFile(runDir + "/selftest.log"), log);
  EXPECT_EQ(fake.desktop.out, "");
  EXPECT_FALSE(exists("result.json"));
}

}  // namespace
}  // namespace pomelyn::testing
