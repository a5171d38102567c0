#pragma once

#include <webkit/webkit.h>

#include "platform/Scheme.h"

namespace pomelyn::gtk {

// Serves pomelyn:// on `context` (registered once per process, secure and CORS-enabled): every
// request goes to the scheme handler of the view that asked, and its answer is streamed to the
// view off the main thread.
void registerScheme(WebKitWebContext* context);

// The handler that answers `view`'s requests; null: none (its requests fail). The caller keeps
// the handler alive and clears it before it goes.
void setSchemeHandler(WebKitWebView* view, SchemeHandler* handler);

}  // namespace pomelyn::gtk
