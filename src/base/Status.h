#pragma once

#include <optional>
#include <string>
#include <type_traits>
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

// A value, or the reason there is none: a Status, or a kind of failure of the operation's own
// (an enum) where callers tell the reasons apart. Read forwards:
// `if (!result) return use(result.error());`.
template <typename T, typename Reason = Status>
class [[nodiscard]] Result {
 public:
  Result(T value) : held(std::move(value)) {}          // NOLINT: a value converts to a good result
  Result(Reason failure) : why(std::move(failure)) {}  // NOLINT: so does a reason

  bool ok() const { return held.has_value(); }
  explicit operator bool() const { return ok(); }
  T& operator*() { return *held; }
  const T& operator*() const { return *held; }
  T* operator->() { return &*held; }
  const T* operator->() const { return &*held; }
  // The reason: a Status's text (empty when ok), or the kind handed in (its zero when ok).
  decltype(auto) error() const {
    if constexpr (std::is_same_v<Reason, Status>) {
      return why.error();
    } else {
      return static_cast<const Reason&>(why);
    }
  }

 private:
  static Reason none() {
    if constexpr (std::is_same_v<Reason, Status>) {
      return Status::OK();
    } else {
      return Reason{};
    }
  }

  std::optional<T> held;
  Reason why = none();
};

}  // namespace pomelyn
