#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>

namespace pomelyn {

// A callback that runs at most once, however many copies of it are called: the first call
// reaches the wrapped function, every later call does nothing. Built with `ifDropped`
// arguments, it also runs exactly once: when the last copy goes without having been called,
// the function is called with those arguments (an answer that must come, such as a cancel).
//
// Main-thread use only: the copies share their state without locking.
template <typename... Args>
class Once {
 public:
  using Function = std::function<void(Args...)>;

  explicit Once(Function function) : state(std::make_shared<State>(std::move(function))) {}
  template <typename... Dropped>
  requires(sizeof...(Dropped) > 0 && sizeof...(Dropped) == sizeof...(Args))
      Once(Function function, Dropped&&... ifDropped)
      : state(std::make_shared<State>(std::move(function))) {
    state->ifDropped.emplace(std::forward<Dropped>(ifDropped)...);
  }

  // Calls the function unless it has been called. Exceptions from it reach the caller.
  void operator()(Args... args) const {
    if (!state->function) return;
    Function function = std::exchange(state->function, nullptr);
    function(std::forward<Args>(args)...);
  }

  bool called() const { return !state->function; }

 private:
  struct State {
    explicit State(Function function) : function(std::move(function)) {}
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State() {
      if (!function || !ifDropped) return;
      try {
        std::apply(function, std::move(*ifDropped));
      } catch (...) {
        // a destructor lets nothing out; the answer was given as far as it could be
      }
    }
    Function function;
    std::optional<std::tuple<std::decay_t<Args>...>> ifDropped;
  };
  std::shared_ptr<State> state;
};

}  // namespace pomelyn
