#pragma once

#include <optional>
#include <string>
#include <utility>

namespace pomelyn {

// The outcome of an operation that can fail with a reason: ok, or the reason as text (the
// system's description of an error, say). Read forwards: `if (!status.ok()) use(status.error())`.
class [[nodiscard]] Status {
 public:
  static Status OK() { return Status(); }
  static Status failure(std::string reason) { return Status(std::move(reason)); }
  // The system's description of the error number `error`.
  static Status fromErrno(int error);

  bool ok() const { return !reason; }
  // The reason; empty when ok.
  const std::string& error() const {
    static const std::string none;
    return reason ? *reason : none;
  }

 private:
  Status() = default;
  explicit Status(std::string why) : reason(std::move(why)) {}
  std::optional<std::string> reason;
};

// A value, or the reason there is none.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : held(std::move(value)) {}  // NOLINT: a value converts to a good result
  Result(Status failure) : status(std::move(failure)) {}  // NOLINT: so does a failed status

  bool ok() const { return held.has_value(); }
  explicit operator bool() const { return ok(); }
  T& operator*() { return *held; }
  const T& operator*() const { return *held; }
  T* operator->() { return &*held; }
  const T* operator->() const { return &*held; }
  // The reason; empty when ok.
  const std::string& error() const { return status.error(); }

 private:
  std::optional<T> held;
  Status status = Status::OK();
};

}  // namespace pomelyn
