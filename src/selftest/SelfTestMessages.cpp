#include "selftest/SelfTestMessages.h"

#include "selftest/ResultFile.h"

namespace pomelyn {
namespace {

// The console line that carries the page's result when its "done" message is lost.
const std::string resultLinePrefix = "console.log: [selftest] done ";

// `text` when the message has that key (null included), else `payload`, else nothing.
const PageValue* textValue(const PageValue& body) {
  if (const PageValue* text = pageMember(body, "text")) return text;
  return pageMember(body, "payload");
}

std::string textLine(const PageValue& body) {
  const PageValue* value = textValue(body);
  return value != nullptr ? SelfTestLog::text(*value) : std::string();
}

}  // namespace

void SelfTestMessages::handle(const PageValue& body, Reply reply) {
  const std::string kind = pageText(body, "kind");
  const PageValue* consoleFlag = pageMember(body, "console");
  const bool console =
      consoleFlag != nullptr && consoleFlag->is_boolean() && consoleFlag->get<bool>();
  if (!console) run.pageStarted();

  if (kind == "log") {
    const std::string line = textLine(body);
    if (console && line.compare(0, resultLinePrefix.size(), resultLinePrefix) == 0) {
      armConsoleFallback(line.substr(resultLinePrefix.size()));
    } else {
      log.say("log", line);
    }
    reply(PageValue(true), std::nullopt);
  } else if (kind == "snap") {
    std::string name = pageText(body, "name");
    if (name.empty()) name = textLine(body);
    snapshots.snap(name, [reply](bool ok) { reply(PageValue(ok), std::nullopt); });
  } else if (kind == "done") {
    reply(PageValue(true), std::nullopt);
    // Only a map or a text can carry a result. Maps are passed as a bounded copy, since the
    // page's value may nest without limit.
    const PageValue* result = pageMember(body, "result");
    const PageValue* text = textValue(body);
    if (result != nullptr && result->is_object()) {
      finisher.done(ResultFile::jsonSafe(*result));
    } else if (text != nullptr && (text->is_object() || text->is_string())) {
      finisher.done(ResultFile::jsonSafe(*text));
    } else {
      finisher.done(std::nullopt);
    }
  } else {
    // The kind is the page's text: kept on one line like every other page value.
    log.note("unknown self-test message '" + SelfTestLog::text(PageValue(kind)) + "'");
    reply(PageValue(false), std::nullopt);
  }
}

void SelfTestMessages::armConsoleFallback(const std::string& rest) {
  clock.after(consoleFallbackSeconds, [this, rest] {
    if (run.isFinished()) return;
    log.note("no 'done' message came, only the page's console line with the result: using that");
    finisher.done(PageValue(rest));
  });
}

}  // namespace pomelyn
