// Feeds arbitrary request URLs to BundleScheme::answer and checks containment: every response
// must carry the bytes of a file that really lies under the web root. The fixture's sibling
// folder and parent folder hold files with bytes found nowhere under the root, so serving any
// of them is caught.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <variant>

#include "scheme/BundleScheme.h"

namespace {

const std::string& root() {
  static const std::string path = [] {
    const char* fromEnvironment = std::getenv("POMELYN_FUZZ_ROOT");
    return std::string(fromEnvironment != nullptr ? fromEnvironment : POMELYN_FUZZ_ROOT);
  }();
  return path;
}

// The bytes of every regular file under the root.
const std::set<std::string>& servable() {
  static const std::set<std::string> bodies = [] {
    std::set<std::string> found;
    for (const auto& item : std::filesystem::recursive_directory_iterator(root())) {
      if (!item.is_regular_file()) continue;
      std::ifstream in(item.path(), std::ios::binary);
      found.emplace(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return found;
  }();
  return bodies;
}

[[noreturn]] void fail(const char* what, const std::string& url) {
  std::fprintf(stderr, "scheme_fuzz: %s for URL of %zu bytes: %s\n", what, url.size(), url.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (servable().empty()) {
    std::fprintf(stderr, "scheme_fuzz: no files under %s\n", root().c_str());
    std::abort();
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  if (size == 0) return 0;
  // The first byte chooses between a path under the usual prefix and a whole URL.
  const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string url = (data[0] & 1) != 0 ? rest : "pomelyn://app/" + rest;

  const pomelyn::SchemeAnswer answer = pomelyn::BundleScheme::answer(root(), url);
  const auto* response = std::get_if<pomelyn::SchemeResponse>(&answer);
  if (response == nullptr) return 0;
  const auto body = pomelyn::files::readToEnd(response->body.fd.get(), response->body.size);
  if (!body || servable().count(*body) == 0) fail("served bytes from outside the root", url);
  if (response->url != url) fail("changed the URL", url);
  if (response->status != 200 || response->headers.size() != 3) fail("malformed response", url);
  if (response->headers.at("Content-Length") != std::to_string(body->size())) {
    fail("wrong Content-Length", url);
  }
  return 0;
}
