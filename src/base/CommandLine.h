#pragma once

#include <optional>
#include <string>
#include <vector>

namespace pomelyn {

// What the command line asks for, read before GApplication sees the arguments. With
// "--selftest" only the switch and its folder count: no other word changes or ends the run.
struct CommandLine {
  // A normal run's request that is answered at once, ending the process.
  enum class Answer { none, help, version };

  // "--selftest" was given.
  bool selfTest = false;
  // The word after "--selftest" when it names a folder: not an option (no leading "-"). An empty
  // word is taken as the folder argument but names no folder, so an unset shell variable can
  // never turn the working folder into the run folder. Nothing: the default folder.
  std::optional<std::string> selfTestDir;
  // Operands: the files to open, as given; every word after "--" is one. An empty word names
  // no file and is dropped.
  std::vector<std::string> files;
  // Normal runs: the first of "--help" (or "-h") and "--version".
  Answer answer = Answer::none;
  // Normal runs: every other word that starts with "-", as given, in order. They are ignored.
  std::vector<std::string> unknownOptions;
  // What the application framework is handed: the program path, then "--" and the files, so
  // that no word can be taken for one of its own options.
  std::vector<std::string> rest;
};

// Reads `args` (program path first). Only the first "--selftest" is the switch.
CommandLine parseCommandLine(const std::vector<std::string>& args);

// The answer to "--help".
std::string usageText();

}  // namespace pomelyn
