// The one reading of the command line, shared by the self-test and the application framework.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/CommandLine.h"

namespace pomelyn {
namespace {

using Words = std::vector<std::string>;

TEST(CommandLine, SelfTestSwitchFolderFilesAndTheRest) {
  struct Row {
    const char* label;
    Words args;
    bool selfTest;
    std::optional<std::string> dir;
    Words files;
    Words options;
    Words rest;
  };
  const Row rows[] = {
      {"files only",
       {"pomelyn", "a.jpg", "b.png"},
       false,
       {},
       {"a.jpg", "b.png"},
       {},
       {"pomelyn", "a.jpg", "b.png"}},
      {"switch and folder",
       {"pomelyn", "--selftest", "/tmp/run", "a.jpg"},
       true,
       "/tmp/run",
       {"a.jpg"},
       {},
       {"pomelyn", "a.jpg"}},
      {"switch alone", {"pomelyn", "--selftest"}, true, {}, {}, {}, {"pomelyn"}},
      {"an option is not a folder",
       {"pomelyn", "--selftest", "--verbose"},
       true,
       {},
       {},
       {"--verbose"},
       {"pomelyn", "--verbose"}},
      {"a lone dash is not a folder",
       {"pomelyn", "--selftest", "-"},
       true,
       {},
       {},
       {"-"},
       {"pomelyn", "-"}},
      {"empty folder argument names no folder",
       {"pomelyn", "--selftest", ""},
       true,
       {},
       {},
       {},
       {"pomelyn"}},
      {"joined form is not the switch",
       {"pomelyn", "--selftest=/x"},
       false,
       {},
       {},
       {"--selftest=/x"},
       {"pomelyn", "--selftest=/x"}},
      {"only the first switch",
       {"pomelyn", "--selftest", "--selftest", "out"},
       true,
       {},
       {"out"},
       {"--selftest"},
       {"pomelyn", "--selftest", "out"}},
      {"later switch and folder kept",
       {"pomelyn", "--selftest", "one", "--selftest", "two"},
       true,
       "one",
       {"two"},
       {"--selftest"},
       {"pomelyn", "--selftest", "two"}},
      {"after another option",
       {"pomelyn", "-x", "--selftest", "out"},
       true,
       "out",
       {},
       {"-x"},
       {"pomelyn", "-x"}},
      {"program path is never the switch",
       {"--selftest", "x"},
       false,
       {},
       {"x"},
       {},
       {"--selftest", "x"}},
      {"nothing at all", {}, false, {}, {}, {}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const CommandLine line = parseCommandLine(row.args);
    EXPECT_EQ(line.selfTest, row.selfTest);
    EXPECT_EQ(line.selfTestDir, row.dir);
    EXPECT_EQ(line.files, row.files);
    EXPECT_EQ(line.options, row.options);
    EXPECT_EQ(line.rest, row.rest);
  }
}

}  // namespace
}  // namespace pomelyn
