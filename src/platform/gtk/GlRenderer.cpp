/*
 * Reads the driver's name through a throwaway GL context that needs no window; failures on the
 * way, an empty name included, end as nothing.
 */
#include "platform/gtk/GlRenderer.h"

#include <epoxy/gl.h>
#include <gtk/gtk.h>

#include "platform/gtk/Handles.h"

namespace pomelyn::gtk {

std::optional<std::string> currentGlRenderer() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return std::nullopt;
  GErrorHolder error;
  auto context = RefPtr<GdkGLContext>::adopt(gdk_display_create_gl_context(display, error.out()));
  if (!context || !gdk_gl_context_realize(context.get(), error.out())) return std::nullopt;
  gdk_gl_context_make_current(context.get());
  const auto* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  // The text belongs to GL, so it is copied before the context goes.
  std::optional<std::string> renderer;
  if (name != nullptr && *name != '\0') renderer = name;
  gdk_gl_context_clear_current();
  return renderer;
}

}  // namespace pomelyn::gtk
