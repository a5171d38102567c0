#include "platform/gtk/PageMessages.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <memory>
#include <optional>
#include <utility>

#include "base/Once.h"
#include "platform/gtk/GtkClock.h"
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

// Long texts at the top of a body (a stored value can be tens of megabytes) are read straight
// into the body as UTF-8; only the rest goes through JSON, whose text would be made and parsed
// on the main thread, seconds for such a text. For a plain object whose long texts are all
// well-formed this gives {rest: the body with each long text set to null, names}; for any other
// body, or one without long texts, null. A lone surrogate, which UTF-8 cannot carry, is left to
// the JSON path, which refuses the body.
constexpr const char* splitLongTextsScript = R"js((function (body) {
  if (body === null || typeof body !== 'object' || Object.getPrototypeOf(body) !== Object.prototype) {
    return null;
  }
  const names = Object.keys(body).filter((name) => typeof body[name] === 'string' && body[name].length >= 65536);
  if (names.length === 0 || !names.every((name) => body[name].isWellFormed())) return null;
  const rest = { ...body };
  for (const name of names) rest[name] = null;
  return { rest, names };
}))js";

// The function of splitLongTextsScript in `context`, made once per context.
JSCValue* splitLongTexts(JSCContext* context) {
  static constexpr const char* key = "pomelyn-split-long-texts";
  auto* split = static_cast<JSCValue*>(g_object_get_data(G_OBJECT(context), key));
  if (!split) {
    split = jsc_context_evaluate(context, splitLongTextsScript, -1);
    g_object_set_data_full(G_OBJECT(context), key, split, g_object_unref);
  }
  return split;
}

// Answers the page's promise for one message with a value or an error text.
void answer(WebKitScriptMessageReply* reply, JSCContext* context, std::optional<PageValue> value,
            const std::optional<std::string>& error) {
  if (error && !value) {
    webkit_script_message_reply_return_error_message(reply, error->c_str());
    return;
  }
  if (value && value->is_string()) {
    // A text (a stored value may be tens of megabytes) goes to the engine as its UTF-8 bytes,
    // handed over without a copy: neither written as JSON nor parsed back on the main thread.
    auto* text = new std::string(std::move(value->get_ref<std::string&>()));
    auto bytes = RefPtr<GBytes>::adopt(g_bytes_new_with_free_func(
        text->data(), text->size(), [](gpointer text) { delete static_cast<std::string*>(text); },
        text));
    auto result =
        GObjectPtr<JSCValue>::adopt(jsc_value_new_string_from_bytes(context, bytes.get()));
    webkit_script_message_reply_return_value(reply, result.get());
    return;
  }
  if (!value || value->is_null() || value->is_boolean() || value->is_number()) {
    // Made as they are, not written as JSON and parsed back: most answers are one of these.
    const PageValue plain = value.value_or(PageValue());
    const double number = plain.is_number() ? plain.get<double>() : 0;
    auto result = GObjectPtr<JSCValue>::adopt(
        plain.is_boolean() ? jsc_value_new_boolean(context, plain.get<bool>())
        : plain.is_number() && std::isfinite(number) ? jsc_value_new_number(context, number)
                                                     : jsc_value_new_null(context));
    webkit_script_message_reply_return_value(reply, result.get());
    return;
  }
  const std::string json = replyJson(*value);
  auto result = GObjectPtr<JSCValue>::adopt(jsc_value_new_from_json(context, json.c_str()));
  if (!result) {
    jsc_context_clear_exception(context);
    webkit_script_message_reply_return_error_message(reply, "bad reply");
    return;
  }
  webkit_script_message_reply_return_value(reply, result.get());
}

}  // namespace

MessageBody readMessageBody(JSCValue* value) {
  MessageBody read;
  if (jsc_value_is_undefined(value)) return read;
  JSCContext* context = jsc_value_get_context(value);
  const auto json = [context](JSCValue* value) {
    GCharPtr text(jsc_value_to_json(value, 0));
    if (!text) jsc_context_clear_exception(context);
    return pageValueFromJson(text.get());
  };
  JSCValue* split = splitLongTexts(context);
  auto parts = GObjectPtr<JSCValue>::adopt(
      split ? jsc_value_function_call(split, JSC_TYPE_VALUE, value, G_TYPE_NONE) : nullptr);
  if (!parts || !jsc_value_is_object(parts.get())) {
    jsc_context_clear_exception(context);
    read.body = json(value);
    return read;
  }
  auto rest = GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property(parts.get(), "rest"));
  auto names = GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property(parts.get(), "names"));
  read.body = json(rest.get());
  if (!read.body.is_object()) {
    read.body = PageValue();
    return read;
  }
  for (guint i = 0;; ++i) {
    auto name = GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property_at_index(names.get(), i));
    if (!jsc_value_is_string(name.get())) break;
    GCharPtr key(jsc_value_to_string(name.get()));
    auto text = GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property(value, key.get()));
    read.texts.emplace_back(key.get(),
                            RefPtr<GBytes>::adopt(jsc_value_to_string_as_bytes(text.get())));
  }
  return read;
}

void MessageBody::takeTexts() {
  for (auto& [name, bytes] : texts) {
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
    body[name] = std::string(data ? data : "", data ? size : 0);
  }
  texts.clear();
}

PageValue pageValueFromJsc(JSCValue* value) {
  MessageBody read = readMessageBody(value);
  read.takeTexts();
  return std::move(read.body);
}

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

// A message on its way: its body, and its reply while it waits.
struct MessageInbox::Message {
  MessageBody read;
  Reply reply;
  bool ready = false;  // its texts are in its body
};

// The inbox's queue, shared with the work on its texts; `delegate` is null once the inbox is
// gone. Main thread only.
struct MessageInbox::State {
  explicit State(WebViewDelegate& delegate) : delegate(&delegate) {}

  // Hands on the messages at the front whose texts are in, in the order they came.
  void deliver() {
    while (delegate && !queue.empty() && queue.front()->ready) {
      const std::shared_ptr<Message> message = std::move(queue.front());
      queue.pop_front();
      guarded("page message", [&] {
        delegate->userContentController(std::move(message->read.body), std::move(message->reply));
      });
    }
  }

  WebViewDelegate* delegate;
  std::deque<std::shared_ptr<Message>> queue;
};

MessageInbox::MessageInbox(WebViewDelegate& delegate) : state(std::make_shared<State>(delegate)) {}

MessageInbox::~MessageInbox() {
  state->delegate = nullptr;
}

void MessageInbox::receive(JSCValue* value, WebKitScriptMessageReply* reply) noexcept {
  JSCContext* context = jsc_value_get_context(value);
  guarded("page message", [&] {
    // Holds its own references, so that the answer may come later.
    const Once<std::optional<PageValue>, std::optional<std::string>> once(
        [reply = RefPtr<WebKitScriptMessageReply>::ref(reply),
         context = GObjectPtr<JSCContext>::ref(context)](std::optional<PageValue> result,
                                                         std::optional<std::string> error) {
          answer(reply.get(), context.get(), std::move(result), error);
        },
        std::nullopt, std::string("no reply"));
    auto message = std::make_shared<Message>();
    message->read = readMessageBody(value);
    message->reply = once;
    message->ready = message->read.texts.empty();
    state->queue.push_back(message);
    if (message->ready) {
      state->deliver();
      return;
    }
    // Copying tens of megabytes into the body would hold up the main thread: a worker does it,
    // and the messages that come meanwhile wait behind this one.
    GtkClock().inBackground([message] { message->read.takeTexts(); },
                            [message, weak = std::weak_ptr<State>(state)] {
                              message->ready = true;
                              if (const auto alive = weak.lock()) alive->deliver();
                            });
  });
}

}  // namespace pomelyn::gtk
