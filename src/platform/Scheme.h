#pragma once

#include <functional>
#include <map>
#include <string>
#include <variant>

#include "base/Files.h"

namespace pomelyn {

// A file served over the pomelyn:// scheme.
struct SchemeResponse {
  std::string url;  // the request URL, unchanged
  int status = 200;
  std::string httpVersion = "HTTP/1.1";
  std::map<std::string, std::string> headers;  // exactly Content-Type, Content-Length, ACAO
  // The body: `body.size` bytes from the file's offset on, read as the web view asks for them.
  files::OpenFile body;
};

// "No such file": domain NSURLErrorDomain, code -1100.
struct SchemeFailure {
  static constexpr const char* domain = "NSURLErrorDomain";
  static constexpr int code = -1100;
};

using SchemeAnswer = std::variant<SchemeResponse, SchemeFailure>;

// Answers the web view's pomelyn:// requests.
class SchemeHandler {
 public:
  virtual ~SchemeHandler() = default;
  // Called on the main thread for each request. `respond` must be called exactly once, on the
  // main thread, at once or later; the platform then streams the body without blocking the
  // main thread.
  virtual void start(const std::string& url, std::function<void(SchemeAnswer)> respond) = 0;
};

}  // namespace pomelyn
