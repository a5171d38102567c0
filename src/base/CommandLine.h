#pragma once

#include <optional>
#include <string>
#include <vector>

namespace pomelyn {

// What the command line asks for. The self-test switch and its folder are read here, before
// GApplication sees the arguments (it would refuse them as unknown options).
struct CommandLine {
  // "--selftest" was given.
  bool selfTest = false;
  // The word after "--selftest" when it names a folder: not an option (no leading "-"). An empty
  // word is taken as the folder argument but names no folder, so an unset shell variable can
  // never turn the working folder into the run folder. Nothing: the default folder.
  std::optional<std::string> selfTestDir;
  // Operands: the files to open, as given.
  std::vector<std::string> files;
  // Every other word that starts with "-", as given, in order.
  std::vector<std::string> options;
  // The program path and every word but "--selftest" and its folder argument, in order: what
  // the application framework is handed.
  std::vector<std::string> rest;
};

// Reads `args` (program path first). Only the first "--selftest" is the switch.
CommandLine parseCommandLine(const std::vector<std::string>& args);

}  // namespace pomelyn
