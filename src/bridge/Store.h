#pragma once

#include <optional>
#include <string>
#include <vector>

namespace pomelyn {

// The page's key-value store: one file per key in one folder. Keeps nothing in memory and
// never reports an error.
class Store {
 public:
  // The player's store folder: $XDG_DATA_HOME/Pomelyn/store (not created).
  static std::string userDir();
  // The folder in use (the self-test run's own store during a self-test); created if missing.
  static std::string dir();
  // The entry file of `key` in dir(); nothing when the key names no entry ("", ".", "..").
  static std::optional<std::string> file(const std::string& key);
  static std::optional<std::string> get(const std::string& key);
  // A value writes the entry atomically; nothing removes it.
  static void set(const std::string& key, const std::optional<std::string>& value);
  static std::vector<std::string> keys(const std::string& prefix);

  // The file name of `key`: letters, marks and digits (Unicode L, M, N) and "-", "_", "." stay,
  // every other character becomes %XX per UTF-8 byte.
  static std::string encodeKey(const std::string& key);
  // The key of a file name; nothing for a malformed escape or bytes that are not UTF-8.
  static std::optional<std::string> decodeName(const std::string& name);
};

}  // namespace pomelyn
