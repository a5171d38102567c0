#include "base/CommandLine.h"

#include "base/Translate.h"

namespace pomelyn {

CommandLine parseCommandLine(const std::vector<std::string>& args) {
  CommandLine line;
  bool operandsOnly = false;  // after "--"
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (!line.selfTest && arg == "--selftest") {
      line.selfTest = true;
      if (i + 1 < args.size() && !args[i + 1].starts_with('-')) {
        ++i;
        if (!args[i].empty()) line.selfTestDir = args[i];
      }
    } else if (operandsOnly || !arg.starts_with('-')) {
      if (!arg.empty()) line.files.push_back(arg);
    } else if (arg == "--") {
      operandsOnly = true;
    } else if (arg == "--help" || arg == "-h") {
      if (line.answer == CommandLine::Answer::none) line.answer = CommandLine::Answer::help;
    } else if (arg == "--version") {
      if (line.answer == CommandLine::Answer::none) line.answer = CommandLine::Answer::version;
    } else {
      line.unknownOptions.push_back(arg);
    }
  }
  // A supervising script reads a self-test's outcome from its exit status and its files: no
  // other word may answer in its place or end the process.
  if (line.selfTest) {
    line.answer = CommandLine::Answer::none;
    line.unknownOptions.clear();
  }
  if (!args.empty()) line.rest.push_back(args[0]);
  if (!line.files.empty()) {
    line.rest.push_back("--");
    line.rest.insert(line.rest.end(), line.files.begin(), line.files.end());
  }
  return line;
}

std::string usageText() {
  // TRANSLATORS: the options stay as they are; the words in capitals (PHOTO, FOLDER) may be
  // translated. Keep the descriptions in their column.
  return tr(
      "Usage: pomelyn [PHOTO…]\n"
      "       pomelyn --selftest [FOLDER]\n"
      "\n"
      "A jigsaw puzzle game made from your own photos: each PHOTO given opens in the game.\n"
      "\n"
      "  -h, --help           show this help and exit\n"
      "      --version        show the version and exit\n"
      "      --selftest [FOLDER]\n"
      "                       play the game's own test unattended and exit with its outcome\n"
      "                       (0 passed, 1 failed, 2 stopped, 3 folder refused), writing\n"
      "                       selftest.log, result.json and snapshots into FOLDER (by\n"
      "                       default pomelyn-selftest in the temporary folder)\n");
}

}  // namespace pomelyn
