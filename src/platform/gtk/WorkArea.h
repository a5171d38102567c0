#pragma once

#include <gtk/gtk.h>

#include <optional>

#include "platform/gtk/WindowState.h"

namespace pomelyn::gtk {

// The part of a monitor that windows may take (without the panels and docks the desktop keeps
// there), in logical pixels, of the monitor a new window of `display` opens on as far as can
// be told before it is shown: on X11 the primary monitor, else the first one. Without X11's
// word for the panels (Wayland tells clients none) it is the whole monitor. Nothing when the
// display names no monitor.
std::optional<Extent> workArea(GdkDisplay* display);

}  // namespace pomelyn::gtk
