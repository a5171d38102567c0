#pragma once

#include <functional>

namespace pomelyn {

// Time and timers. Every task runs exactly once and is never cancelled: a task that may have
// become pointless tests its own flag when it runs.
class Clock {
 public:
  virtual ~Clock() = default;

  // Wall-clock time in seconds since the Unix epoch, with a fractional part.
  virtual double now() const = 0;

  // Runs `task` once on the main thread, `seconds` from now, between other main-thread work.
  virtual void after(double seconds, std::function<void()> task) = 0;

  // Runs `task` once on a background thread, `seconds` from now, even while the main thread is
  // blocked. The task must touch no state shared with the main thread: it may only write to a
  // file descriptor and end the process.
  virtual void afterInBackground(double seconds, std::function<void()> task) = 0;

  // Runs `work` once on a worker thread, then `done` once on the main thread, after `work` has
  // returned. They share what `work` finds through state both hold (a shared_ptr); `work`
  // touches nothing else the main thread uses. Works run side by side and finish in any order.
  virtual void inBackground(std::function<void()> work, std::function<void()> done) = 0;

  // As inBackground, for short work that someone is waiting for (a reply the page awaits): the
  // works given this way are made one after another, in the order given, on a thread kept for
  // them, and each `done` runs on the main thread in that order, as soon as the main loop turns.
  virtual void inBackgroundPromptly(std::function<void()> work, std::function<void()> done) {
    inBackground(std::move(work), std::move(done));
  }
};

}  // namespace pomelyn
