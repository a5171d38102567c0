#pragma once

#include <webkit/webkit.h>

#include <string>

#include "platform/PageValue.h"
#include "platform/WebHost.h"

namespace pomelyn::gtk {

// Page message bodies nested deeper than this are refused (handed on as null) rather than
// walked: every later reader of the value recurses, and a hostile page must not be able to run
// the main thread out of stack.
inline constexpr int maxMessageDepth = 512;

// The body of a page message as a PageValue: null when it cannot be expressed as JSON
// (undefined, nesting deeper than maxMessageDepth, malformed text).
PageValue pageValueFromJson(const char* json);

// The JSON text of a reply value. Texts that are not valid UTF-8 are repaired, never refused.
std::string replyJson(const PageValue& value);

// Registers the "pomelyn" handler (with reply) on `content`, with the script that keeps its
// promises from hanging; page scripts added later run after it.
void addMessageHandler(WebKitUserContentManager* content);

// Hands one message of the "pomelyn" handler to `delegate`. The page's promise is answered
// exactly once: by the delegate's Reply or, if the delegate drops the Reply unanswered, with
// the error "no reply".
void deliverMessage(JSCValue* body, WebKitScriptMessageReply* reply,
                    WebViewDelegate& delegate) noexcept;

}  // namespace pomelyn::gtk
