#include "base/CommandLine.h"

namespace pomelyn {

CommandLine parseCommandLine(const std::vector<std::string>& args) {
  CommandLine line;
  if (!args.empty()) line.rest.push_back(args[0]);
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (!line.selfTest && arg == "--selftest") {
      line.selfTest = true;
      if (i + 1 < args.size() && !args[i + 1].starts_with('-')) {
        ++i;
        if (!args[i].empty()) line.selfTestDir = args[i];
      }
      continue;
    }
    line.rest.push_back(arg);
    if (arg.starts_with('-')) {
      line.options.push_back(arg);
    } else if (!arg.empty()) {
      line.files.push_back(arg);
    }
  }
  return line;
}

}  // namespace pomelyn
