// The page's messages to the "pomelyn" handler: read leniently, answered exactly once.
#include "dispatch/Dispatcher.h"

#include <utility>

#include "base/Once.h"

namespace pomelyn {
namespace {

// The text at `key` of the map `body`, or `fallback` when it is missing or not text.
std::string textField(const PageValue& body, const char* key, const char* fallback) {
  const auto it = body.find(key);
  return it != body.end() && it->is_string() ? it->get<std::string>() : std::string(fallback);
}

void reply(const Reply& answer, PageValue value) {
  answer(std::move(value), std::nullopt);
}
void fail(const Reply& answer, const char* error) {
  answer(std::nullopt, std::string(error));
}

void storeAction(Store& store, PageValue& body, const Reply& answer) {
  const std::string op = textField(body, "op", "get");
  const std::string key = textField(body, "key", "");
  if (op == "get") {
    auto value = store.get(key);
    reply(answer, value ? PageValue(std::move(*value)) : PageValue(nullptr));
  } else if (op == "set") {
    // The value is moved, not copied: it may be a photo of tens of megabytes. The reply waits
    // for the disk: true once the entry is there, false when the write failed.
    std::optional<std::string> value;
    if (const auto it = body.find("value"); it != body.end() && it->is_string()) {
      value = std::move(it->get_ref<std::string&>());
    }
    store.set(key, std::move(value), [answer](bool stored) { reply(answer, stored); });
  } else if (op == "keys") {
    reply(answer, PageValue(store.keys(key)));
  } else {
    fail(answer, "unknown op");
  }
}

}  // namespace

void Dispatcher::dispatch(PageValue body, Reply reply) {
  // Every message is answered exactly once, also when something below throws (memory runs
  // out, say) or a handler answers twice: the first answer wins, a missing one is supplied.
  const Reply once = Once<std::optional<PageValue>, std::optional<std::string>>(std::move(reply));

  try {
    if (!body.is_object()) return fail(once, "bad message");
    const auto action = body.find("action");
    if (action == body.end() || !action->is_string()) return fail(once, "bad message");
    const std::string& name = action->get_ref<const std::string&>();

    if (name == "store") {
      storeAction(store, body, once);
    } else if (name == "ready") {
      photos.pageReady();
      pomelyn::reply(once, true);
    } else if (name == "haptic") {
      // Desktops have no haptic engine: the request is accepted and nothing is performed.
      pomelyn::reply(once, true);
    } else if (name == "log") {
      const std::string text = textField(body, "text", "");
      desktop.systemLog(text);
      if (selfTest != nullptr) selfTest->say("log", "page: " + text);
      pomelyn::reply(once, true);
    } else if (name == "selftest") {
      if (selfTest != nullptr) {
        selfTest->handle(body, once);  // answers, possibly later
      } else {
        pomelyn::reply(once, true);
      }
    } else {
      fail(once, "unknown action");
    }
  } catch (...) {
    // Nothing may leave a platform callback; the page still gets its one answer.
    fail(once, "bad message");
  }
}

}  // namespace pomelyn
