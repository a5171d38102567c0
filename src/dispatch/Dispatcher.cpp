// The page's messages to the "pomelyn" handler: read leniently, answered exactly once.
#include "dispatch/Dispatcher.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "base/Once.h"

namespace pomelyn {
namespace {

void reply(const Reply& answer, PageValue value) {
  answer(std::move(value), std::nullopt);
}
void fail(const Reply& answer, const char* error) {
  answer(std::nullopt, std::string(error));
}

}  // namespace

void Dispatcher::storeAction(PageValue& body, const Reply& answer) {
  const std::string op = pageText(body, "op", "get");
  const std::string key = pageText(body, "key");
  if (op == "get") {
    store.get(key, [answer](std::optional<std::string> value) {
      reply(answer, value ? PageValue(std::move(*value)) : PageValue(nullptr));
    });
  } else if (op == "set") {
    if (auto part = PartsUpload::read(body)) {
      uploads.take(key, std::move(*part), [answer](bool stored) { reply(answer, stored); });
      return;
    }
    // The reply waits for the disk: true once the entry is there, false when the write failed.
    uploads.drop(key);
    store.set(key, pageTakeText(body, "value"), [answer](bool stored) { reply(answer, stored); });
  } else if (op == "keys") {
    store.keys(key, [answer](std::vector<std::string> keys) {
      PageValue list = PageValue::array();
      auto& items = list.get_ref<PageValue::array_t&>();
      items.reserve(keys.size());
      for (auto& item : keys) items.emplace_back(std::move(item));
      reply(answer, std::move(list));
    });
  } else {
    fail(answer, "unknown op");
  }
}

void Dispatcher::pageGone() {
  uploads.dropAll();
}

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
      storeAction(body, once);
    } else if (name == "ready") {
      photos.pageReady();
      pomelyn::reply(once, true);
    } else if (name == "haptic") {
      // Desktops have no haptic engine: the request is accepted and nothing is performed.
      pomelyn::reply(once, true);
    } else if (name == "log") {
      const std::string text = pageText(body, "text");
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
