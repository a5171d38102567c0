#pragma once

#include <optional>
#include <string>
#include <vector>

namespace pomelyn {

// The page's key-value store: one file per key in one folder. Keeps nothing in memory and
// never reports an error.
class Store {
 public:
  // A store kept in `folder`, which every operation creates again if it has gone missing.
  explicit Store(std::string folder) : folder(std::move(folder)) {}

  // The player's store folder under `dataHome` ($XDG_DATA_HOME): dataHome/Pomelyn/store.
  static std::string userDir(const std::string& dataHome);

  // The folder in use, created if missing.
  const std::string& dir() const;
  // The entry file of `key` in dir(); nothing when the key names no entry ("", ".", "..").
  std::optional<std::string> file(const std::string& key) const;
  std::optional<std::string> get(const std::string& key) const;
  // A value writes the entry atomically; nothing removes it.
  void set(const std::string& key, const std::optional<std::string>& value) const;
  std::vector<std::string> keys(const std::string& prefix) const;

  // The file name of `key`: letters, marks and digits (Unicode L, M, N) and "-", "_", "." stay,
  // every other character becomes %XX per UTF-8 byte.
  static std::string encodeKey(const std::string& key);
  // The key of a file name; nothing for a malformed escape or bytes that are not UTF-8.
  static std::optional<std::string> decodeName(const std::string& name);

 private:
  struct Entry {
    std::string folder;
    std::string name;
  };
  // The folder and file name of `key`; nothing for a key whose name would be the store folder
  // itself or its parent.
  std::optional<Entry> entry(const std::string& key) const;

  std::string folder;
};

}  // namespace pomelyn
