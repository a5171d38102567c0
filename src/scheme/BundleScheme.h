#pragma once

#include <map>
#include <string>
#include <variant>

namespace pomelyn {

// A file served over the scheme.
struct SchemeResponse {
  std::string url;  // the request URL, unchanged
  int status = 200;
  std::string httpVersion = "HTTP/1.1";
  std::map<std::string, std::string> headers;  // exactly Content-Type, Content-Length, ACAO
  std::string body;
};

// "No such file": domain NSURLErrorDomain, code -1100.
struct SchemeFailure {
  static constexpr const char* domain = "NSURLErrorDomain";
  static constexpr int code = -1100;
};

using SchemeAnswer = std::variant<SchemeResponse, SchemeFailure>;

// Serves the files under one web root for pomelyn:// URLs. Stateless between requests.
class BundleScheme {
 public:
  explicit BundleScheme(std::string root) : root(std::move(root)) {}

  // From request URL to answer. Never leaves `root`; reads the file whole.
  static SchemeAnswer answer(const std::string& root, const std::string& url);
  // Content type for a lower-cased or mixed-case extension (without the dot).
  static std::string contentType(const std::string& extension);

  SchemeAnswer answer(const std::string& url) const { return answer(root, url); }

  const std::string root;
};

}  // namespace pomelyn
