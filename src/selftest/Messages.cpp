// The page's self-test messages and the end of the run with the page's result.
#include "selftest/SelfTest.h"

namespace pomelyn {
namespace {

// The console line that carries the page's result when its "done" message is lost.
const std::string resultLinePrefix = "console.log: [selftest] done ";

const PageValue* member(const PageValue& body, const char* key) {
  if (!body.is_object()) return nullptr;
  auto it = body.find(key);
  return it == body.end() ? nullptr : &*it;
}

std::string textMember(const PageValue& body, const char* key) {
  const PageValue* value = member(body, key);
  return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
}

// `text` when the message has that key (null included), else `payload`, else nothing.
const PageValue* textValue(const PageValue& body) {
  if (const PageValue* text = member(body, "text")) return text;
  return member(body, "payload");
}

std::string textLine(const PageValue& body) {
  const PageValue* value = textValue(body);
  return value != nullptr ? SelfTest::text(*value) : std::string();
}

PageValue defaultResult() {
  PageValue result = PageValue::object();
  result["ok"] = false;
  result["platform"] = "mac";
  result["error"] = "the page's 'done' carried no result";
  result["steps"] = PageValue::array();
  result["errors"] = PageValue::array();
  return result;
}

// Deep values are cut off by jsonSafe before they are written.
bool keepShallow(int depth, PageValue::parse_event_t, PageValue&) {
  return depth <= SelfTest::maxDepth;
}

}  // namespace

void SelfTest::handle(const PageValue& body, Reply reply) {
  const std::string kind = textMember(body, "kind");
  const PageValue* consoleFlag = member(body, "console");
  const bool console =
      consoleFlag != nullptr && consoleFlag->is_boolean() && consoleFlag->get<bool>();
  if (!console) pageStarted = true;

  if (kind == "log") {
    const std::string line = textLine(body);
    if (console && line.compare(0, resultLinePrefix.size(), resultLinePrefix) == 0) {
      armConsoleFallback(line.substr(resultLinePrefix.size()));
    } else {
      say("log", line);
    }
    reply(PageValue(true), std::nullopt);
  } else if (kind == "snap") {
    std::string name = textMember(body, "name");
    if (name.empty()) name = textLine(body);
    snap(name, [reply](bool ok) { reply(PageValue(ok), std::nullopt); });
  } else if (kind == "done") {
    reply(PageValue(true), std::nullopt);
    // Only a map or a text can carry a result. Maps are passed as a bounded copy, since the
    // page's value may nest without limit.
    const PageValue* result = member(body, "result");
    const PageValue* text = textValue(body);
    if (result != nullptr && result->is_object()) {
      done(jsonSafe(*result));
    } else if (text != nullptr && (text->is_object() || text->is_string())) {
      done(jsonSafe(*text));
    } else {
      done(std::nullopt);
    }
  } else {
    // The kind is the page's text: kept on one line like every other page value.
    note("unknown self-test message '" + text(PageValue(kind)) + "'");
    reply(PageValue(false), std::nullopt);
  }
}

void SelfTest::armConsoleFallback(const std::string& rest) {
  clock.after(consoleFallbackSeconds, [this, rest] {
    if (finished) return;
    note("no 'done' message came, only the page's console line with the result: using that");
    done(PageValue(rest));
  });
}

void SelfTest::done(const std::optional<PageValue>& value) {
  if (finished) return;
  finished = true;

  PageValue result;
  if (value && value->is_object()) {
    result = *value;
  } else if (value && value->is_string()) {
    PageValue parsed = PageValue::parse(value->get_ref<const std::string&>(), keepShallow, false);
    result = parsed.is_object() ? std::move(parsed) : defaultResult();
  } else {
    result = defaultResult();
  }

  const auto ok = result.find("ok");
  const bool pageOk = ok != result.end() && ok->is_boolean() && ok->get<bool>();
  const bool passed = pageOk && crashes == 0;
  result["shell"] = shellInfo();
  writeResult(result);
  say("done", json(result, false));
  if (pageOk && crashes > 0) {
    note("the page passed, but its web content process crashed " + std::to_string(crashes) +
         "x: failed");
  }
  note(passed ? "PASSED" : "FAILED");
  quit(passed ? 0 : 1);
}

}  // namespace pomelyn
