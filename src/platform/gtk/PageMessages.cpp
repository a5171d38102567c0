#include "platform/gtk/PageMessages.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "base/Once.h"
#include "platform/gtk/Handles.h"

namespace pomelyn::gtk {
namespace {

constexpr const char* handlerName = "pomelyn";

// Workaround for WebKitGTK 2.50: a message body that the web process cannot serialize (a
// function, a symbol, nesting too deep for the serializer) is dropped without a word, and the
// promise that postMessage returned never settles. Cloning the body first with the same
// serializer turns that case into a rejected promise. Can go once postMessage rejects such
// bodies itself.
constexpr const char* settleUnsendableScript = R"js((() => {
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers.pomelyn;
  if (!handler) return;
  const prototype = Object.getPrototypeOf(handler);
  const post = prototype.postMessage;
  Object.defineProperty(prototype, 'postMessage', {
    configurable: true, writable: true,
    value: function postMessage(body) {
      try {
        structuredClone(body);
      } catch (error) {
        return Promise.reject(error);
      }
      return post.call(this, body);
    },
  });
})();)js";

// Depth of the deepest array or object in a JSON text, counted without parsing.
int jsonDepth(const char* text) {
  int depth = 0, deepest = 0;
  bool inString = false;
  for (const char* p = text; *p; ++p) {
    if (inString) {
      if (*p == '\\' && p[1])
        ++p;
      else if (*p == '"')
        inString = false;
    } else if (*p == '"') {
      inString = true;
    } else if (*p == '[' || *p == '{') {
      deepest = std::max(deepest, ++depth);
    } else if (*p == ']' || *p == '}') {
      --depth;
    }
  }
  return deepest;
}

// Answers the page's promise for one message with a value or an error text.
void answer(WebKitScriptMessageReply* reply, JSCContext* context,
            const std::optional<PageValue>& value, const std::optional<std::string>& error) {
  if (error && !value) {
    webkit_script_message_reply_return_error_message(reply, error->c_str());
    return;
  }
  const std::string json = replyJson(value.value_or(PageValue()));
  auto result = GObjectPtr<JSCValue>::adopt(jsc_value_new_from_json(context, json.c_str()));
  if (!result) {
    jsc_context_clear_exception(context);
    webkit_script_message_reply_return_error_message(reply, "bad reply");
    return;
  }
  webkit_script_message_reply_return_value(reply, result.get());
}

}  // namespace

PageValue pageValueFromJson(const char* json) {
  if (!json || jsonDepth(json) > maxMessageDepth) return PageValue();
  PageValue value = PageValue::parse(json, nullptr, /*allow_exceptions=*/false);
  return value.is_discarded() ? PageValue() : value;
}

std::string replyJson(const PageValue& value) {
  return value.dump(-1, ' ', false, PageValue::error_handler_t::replace);
}

void addMessageHandler(WebKitUserContentManager* content) {
  webkit_user_content_manager_register_script_message_handler_with_reply(content, handlerName,
                                                                         nullptr);
  auto workaround = RefPtr<WebKitUserScript>::adopt(
      webkit_user_script_new(settleUnsendableScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
  webkit_user_content_manager_add_script(content, workaround.get());
}

void deliverMessage(JSCValue* value, WebKitScriptMessageReply* reply,
                    WebViewDelegate& delegate) noexcept {
  JSCContext* context = jsc_value_get_context(value);
  guarded("page message", [&] {
    // Holds its own references, so that the answer may come later.
    const Once<std::optional<PageValue>, std::optional<std::string>> once(
        [reply = RefPtr<WebKitScriptMessageReply>::ref(reply),
         context = GObjectPtr<JSCContext>::ref(context)](std::optional<PageValue> result,
                                                         std::optional<std::string> error) {
          answer(reply.get(), context.get(), result, error);
        },
        std::nullopt, std::string("no reply"));
    PageValue body;
    if (!jsc_value_is_undefined(value)) {
      GCharPtr json(jsc_value_to_json(value, 0));
      if (!json) jsc_context_clear_exception(context);
      body = pageValueFromJson(json.get());
    }
    delegate.userContentController(std::move(body), once);
  });
}

}  // namespace pomelyn::gtk
