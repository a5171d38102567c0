#pragma once

#include "platform/Clock.h"

namespace pomelyn::gtk {

// Wall time from GLib, main-thread tasks on the default main context, background tasks on
// their own detached threads, work with a completion on GIO's worker threads, prompt work on a
// thread of its own with its completion at high priority.
class GtkClock : public Clock {
 public:
  double now() const override;
  void after(double seconds, std::function<void()> task) override;
  void afterInBackground(double seconds, std::function<void()> task) override;
  void inBackground(std::function<void()> work, std::function<void()> done) override;
  void inBackgroundPromptly(std::function<void()> work, std::function<void()> done) override;
};

}  // namespace pomelyn::gtk
