#pragma once

#include <optional>
#include <string>

namespace pomelyn::gtk {

// GL_RENDERER of a GL context made on the default display: the driver the desktop (and the web
// view in it) draws with. Nothing without a display or when no context can be made. Main thread;
// the context is made current for the query and released after it.
std::optional<std::string> currentGlRenderer();

}  // namespace pomelyn::gtk
