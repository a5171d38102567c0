#include "store/Store.h"

#include <dirent.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <new>

#include "base/AppName.h"
#include "base/Files.h"
#include "base/KeyChars.h"
#include "base/Paths.h"
#include "base/Text.h"

namespace pomelyn {
namespace {

// Temporary files of writes in progress. A "%" that is not followed by two hexadecimal digits
// makes the name undecodable, so such a file is never listed as a key, and no key encodes to
// a name that starts like this.
constexpr const char* kTempPrefix = ".%tmp-";

}  // namespace

std::string Store::userDir(const std::string& dataHome) {
  return paths::join(paths::join(dataHome, appName), "store");
}

const std::string& Store::dir() const {
  std::error_code ignored;  // a folder that cannot be made fails the operation that follows
  std::filesystem::create_directories(folder, ignored);
  return folder;
}

std::optional<Store::Entry> Store::entry(const std::string& key) const {
  std::string name = encodeKey(key);
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  return Entry{dir(), std::move(name)};
}

std::optional<std::string> Store::file(const std::string& key) const {
  auto found = entry(key);
  if (!found) return std::nullopt;
  return found->folder + "/" + found->name;
}

std::optional<std::string> Store::get(const std::string& key) const {
  try {
    auto path = file(key);
    if (!path) return std::nullopt;
    auto bytes = files::readWholeFile(*path);
    if (!bytes || !text::isValidUtf8(*bytes)) return std::nullopt;
    return bytes;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

void Store::set(const std::string& key, const std::optional<std::string>& value) const {
  try {
    auto found = entry(key);
    if (!found) return;
    if (value) {
      files::writeAtomically(found->folder, found->name, *value, kTempPrefix, 0600);
    } else {
      // Only the entry itself: a file, a link, or an empty folder that something else put
      // there; never a whole tree.
      std::error_code ignored;
      std::filesystem::remove(found->folder + "/" + found->name, ignored);
    }
  } catch (const std::bad_alloc&) {
  }
}

std::vector<std::string> Store::keys(const std::string& prefix) const {
  std::vector<std::string> result;
  try {
    const std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(dir().c_str()), ::closedir);
    if (!listing) return result;
    while (const dirent* item = ::readdir(listing.get())) {
      const std::string_view name = item->d_name;
      if (name == "." || name == "..") continue;
      auto key = decodeName(std::string(name));
      if (key && key->starts_with(prefix)) result.push_back(std::move(*key));
    }
  } catch (const std::bad_alloc&) {
    result.clear();
  }
  return result;
}

std::string Store::encodeKey(const std::string& key) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string name;
  name.reserve(key.size());
  const auto escape = [&](size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) {
      const auto byte = static_cast<unsigned char>(key[i]);
      name += '%';
      name += kHex[byte >> 4];
      name += kHex[byte & 0x0F];
    }
  };
  size_t pos = 0;
  while (pos < key.size()) {
    const size_t start = pos;
    const auto cp = text::nextCodePoint(key, pos);
    // Bytes that are not UTF-8 are escaped one by one, which keeps the naming one-to-one.
    if (cp && (*cp == '-' || *cp == '_' || *cp == '.' || isLetterMarkOrDigit(*cp))) {
      name.append(key, start, pos - start);
    } else {
      escape(start, pos);
    }
  }
  return name;
}

std::optional<std::string> Store::decodeName(const std::string& name) {
  return text::percentDecode(name, text::StrayPercent::kFail);
}

}  // namespace pomelyn
