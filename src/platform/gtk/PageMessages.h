#pragma once

#include <webkit/webkit.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/PageValue.h"
#include "platform/WebHost.h"
#include "platform/gtk/Handles.h"

namespace pomelyn::gtk {

// Page message bodies nested deeper than this are refused (handed on as null) rather than
// walked: every later reader of the value recurses, and a hostile page must not be able to run
// the main thread out of stack.
inline constexpr int maxMessageDepth = 512;

// The body of a page message as a PageValue: null when it cannot be expressed as JSON
// (undefined, nesting deeper than maxMessageDepth, malformed text).
PageValue pageValueFromJson(const char* json);

// The body of a page message as read on the main thread: long texts at the top of an object
// (see readMessageBody) are still UTF-8 bytes beside it, each under its name.
struct MessageBody {
  PageValue body;
  std::vector<std::pair<std::string, RefPtr<GBytes>>> texts;

  // Puts the texts into the body. Any thread.
  void takeTexts();
};

// The body of a page message, the same as pageValueFromJson of its JSON text; long texts at
// the top of an object are read as UTF-8 bytes and left beside it rather than put through JSON,
// which would cost the main thread seconds for tens of megabytes.
MessageBody readMessageBody(JSCValue* body);
// The same with the texts in the body.
PageValue pageValueFromJsc(JSCValue* body);

// The JSON text of a reply value. Texts that are not valid UTF-8 are repaired, never refused.
std::string replyJson(const PageValue& value);

// Registers the "pomelyn" handler (with reply) on `content`, with the script that keeps its
// promises from hanging; page scripts added later run after it.
void addMessageHandler(WebKitUserContentManager* content);

// Hands the messages of the "pomelyn" handler to a delegate, in the order they came. Each
// page's promise is answered exactly once: by the delegate's Reply or, if the delegate drops
// the Reply unanswered, with the error "no reply". The long texts of a message are put into its
// body on a worker; the messages after it wait for it.
class MessageInbox {
 public:
  explicit MessageInbox(WebViewDelegate& delegate);
  // Messages still waiting for their texts are dropped, unanswered ("no reply").
  ~MessageInbox();
  MessageInbox(const MessageInbox&) = delete;
  MessageInbox& operator=(const MessageInbox&) = delete;

  void receive(JSCValue* body, WebKitScriptMessageReply* reply) noexcept;

 private:
  struct Message;
  struct State;
  std::shared_ptr<State> state;
};

}  // namespace pomelyn::gtk
