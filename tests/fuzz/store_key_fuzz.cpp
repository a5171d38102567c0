// Feeds arbitrary bytes to the store's key codec as a key. A key that gets a file name must
// come back unchanged from it, and the name must stay one plain entry of the store folder: no
// "/", no NUL, never "", "." or "..", and never the start of a temporary file's name, which
// the store sweeps. A key without a name is one the store cannot hold: one that names the folder
// itself or its parent, or bytes that are not UTF-8 (no page can send those).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/Text.h"
#include "store/Store.h"

namespace {

[[noreturn]] void fail(const char* what, const std::string& key) {
  std::fprintf(stderr, "store_key_fuzz: %s for a key of %zu bytes\n", what, key.size());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  const std::string key(reinterpret_cast<const char*>(data), size);
  const auto name = pomelyn::Store::encodeKey(key);
  if (!name) {
    if (key != "" && key != "." && key != ".." && pomelyn::text::isValidUtf8(key)) {
      fail("a storable key got no name", key);
    }
    return 0;
  }
  if (name->empty() || *name == "." || *name == "..") fail("a name that is no entry", key);
  if (name->find('/') != std::string::npos) fail("a slash in the name", key);
  if (name->find('\0') != std::string::npos) fail("a NUL in the name", key);
  if (name->starts_with(pomelyn::Store::tempPrefix)) fail("a name like a temporary file", key);
  if (pomelyn::Store::decodeName(*name) != key) fail("the name does not give the key back", key);
  return 0;
}
