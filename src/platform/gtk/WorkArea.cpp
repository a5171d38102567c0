#include "platform/gtk/WorkArea.h"

// Apart from the other units: X11's header brings Xlib's macros (None, Status, Bool) along.
#ifdef GDK_WINDOWING_X11
#include <gdk/x11/gdkx.h>
#endif

#include "platform/gtk/Handles.h"

namespace pomelyn::gtk {

std::optional<Extent> workArea(GdkDisplay* display) {
  if (!display) return std::nullopt;
  GdkMonitor* monitor = nullptr;
  // held while it is read: the display's list may drop its monitors meanwhile
  GObjectPtr<GdkMonitor> first;
#ifdef GDK_WINDOWING_X11
  if (GDK_IS_X11_DISPLAY(display)) monitor = gdk_x11_display_get_primary_monitor(display);
#endif
  if (!monitor) {
    GListModel* monitors = gdk_display_get_monitors(display);
    if (g_list_model_get_n_items(monitors) == 0) return std::nullopt;
    first = GObjectPtr<GdkMonitor>::adopt(GDK_MONITOR(g_list_model_get_item(monitors, 0)));
    monitor = first.get();
  }
  GdkRectangle area{};
  gdk_monitor_get_geometry(monitor, &area);
#ifdef GDK_WINDOWING_X11
  if (GDK_IS_X11_DISPLAY(display)) gdk_x11_monitor_get_workarea(monitor, &area);
#endif
  if (area.width <= 0 || area.height <= 0) return std::nullopt;
  return Extent{area.width, area.height};
}

}  // namespace pomelyn::gtk
