#pragma once

#include "platform/Clock.h"

namespace pomelyn::gtk {

// Wall time from GLib, main-thread tasks on the default main context, background tasks on
// their own detached threads.
class GtkClock : public Clock {
 public:
  double now() const override;
  void after(double seconds, std::function<void()> task) override;
  void afterInBackground(double seconds, std::function<void()> task) override;
};

}  // namespace pomelyn::gtk
