// The one reading of the command line, shared by the self-test and the application framework.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/CommandLine.h"

namespace pomelyn {
namespace {

using Words = std::vector<std::string>;
using Answer = CommandLine::Answer;

// The self-test switch is looked for along the entire line before other options count: in
// {"pomelyn", "--version", "--selftest", "v"} the later switch takes v as its folder, and the
// version request before it gives no answer.
TEST(CommandLine, SelfTestSwitchFolderFilesAnswersAndTheRest) {
  struct Row {
    const char* label;
    Words args;
    bool selfTest;
    // Empty when no folder directly follows the switch; an empty word or one that starts with a
    // dash is not taken as a folder.
    std::optional<std::string> dir;
    Words files;
    // When both help and version are asked for, the earlier one decides.
    Answer answer;
    // Kept in the order given; stays empty in a self-test run.
    Words unknown;
    Words rest;  // what GApplication is handed
  };
  // In "only the first switch" the second --selftest is no folder, as it starts with a dash, and
  // the word out after it is a file, since it does not directly follow the first switch. Word 0 is
  // the program path and is passed on without being read as an option. In rest, "--" stands before
  // the files so that a name such as -odd.jpg cannot be taken for an option; without files it is
  // left out, and an empty line gives an empty rest.
  const Row rows[] = {
      {"files only",
       {"pomelyn", "a.jpg", "b.png"},
       false,
       {},
       {"a.jpg", "b.png"},
       Answer::none,
       {},
       {"pomelyn", "--", "a.jpg", "b.png"}},
      {"switch and folder",
       {"pomelyn", "--selftest", "/tmp/run", "a.jpg"},
       true,
       "/tmp/run",
       {"a.jpg"},
       Answer::none,
       {},
       {"pomelyn", "--", "a.jpg"}},
      {"switch alone", {"pomelyn", "--selftest"}, true, {}, {}, Answer::none, {}, {"pomelyn"}},
      // With the switch, no other option counts: none answers, none is refused.
      {"an option is not a folder",
       {"pomelyn", "--selftest", "--verbose"},
       true,
       {},
       {},
       Answer::none,
       {},
       {"pomelyn"}},
      {"a lone dash is not a folder",
       {"pomelyn", "--selftest", "-"},
       true,
       {},
       {},
       Answer::none,
       {},
       {"pomelyn"}},
      {"help is no answer in a self-test",
       {"pomelyn", "--selftest", "--help"},
       true,
       {},
       {},
       Answer::none,
       {},
       {"pomelyn"}},
      {"version before the switch",
       {"pomelyn", "--version", "--selftest", "v"},
       true,
       "v",
       {},
       Answer::none,
       {},
       {"pomelyn"}},
      {"empty folder argument names no folder",
       {"pomelyn", "--selftest", ""},
       true,
       {},
       {},
       Answer::none,
       {},
       {"pomelyn"}},
      {"only the first switch",
       {"pomelyn", "--selftest", "--selftest", "out"},
       true,
       {},
       {"out"},
       Answer::none,
       {},
       {"pomelyn", "--", "out"}},
      {"later switch and folder",
       {"pomelyn", "--selftest", "one", "--selftest", "two"},
       true,
       "one",
       {"two"},
       Answer::none,
       {},
       {"pomelyn", "--", "two"}},
      {"after another option",
       {"pomelyn", "-x", "--selftest", "out"},
       true,
       "out",
       {},
       Answer::none,
       {},
       {"pomelyn"}},
      {"joined form is not the switch",
       {"pomelyn", "--selftest=/x"},
       false,
       {},
       {},
       Answer::none,
       {"--selftest=/x"},
       {"pomelyn"}},
      {"unknown options",
       {"pomelyn", "--bogus", "a.jpg", "-q"},
       false,
       {},
       {"a.jpg"},
       Answer::none,
       {"--bogus", "-q"},
       {"pomelyn", "--", "a.jpg"}},
      {"help",
       {"pomelyn", "--help", "a.jpg"},
       false,
       {},
       {"a.jpg"},
       Answer::help,
       {},
       {"pomelyn", "--", "a.jpg"}},
      {"short help first",
       {"pomelyn", "-h", "--version"},
       false,
       {},
       {},
       Answer::help,
       {},
       {"pomelyn"}},
      {"version first",
       {"pomelyn", "--version", "--help"},
       false,
       {},
       {},
       Answer::version,
       {},
       {"pomelyn"}},
      {"after -- every word is a file",
       {"pomelyn", "--", "-odd.jpg", "--help", ""},
       false,
       {},
       {"-odd.jpg", "--help"},
       Answer::none,
       {},
       {"pomelyn", "--", "-odd.jpg", "--help"}},
      {"an empty word names no file",
       {"pomelyn", ""},
       false,
       {},
       {},
       Answer::none,
       {},
       {"pomelyn"}},
      {"program path is never the switch",
       {"--selftest", "x"},
       false,
       {},
       {"x"},
       Answer::none,
       {},
       {"--selftest", "--", "x"}},
      {"nothing at all", {}, false, {}, {}, Answer::none, {}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const CommandLine line = parseCommandLine(row.args);
    EXPECT_EQ(line.selfTest, row.selfTest);
    // An empty optional is not equal to an empty text, so a row with {} fails if the parser
    // reports a folder named "".
    EXPECT_EQ(line.selfTestDir, row.dir);
    EXPECT_EQ(line.files, row.files);
    EXPECT_EQ(line.answer, row.answer);
    EXPECT_EQ(line.unknownOptions, row.unknown);
    EXPECT_EQ(line.rest, row.rest);
  }
}

}  // namespace
}  // namespace pomelyn
