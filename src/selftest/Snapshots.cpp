#include "selftest/Snapshots.h"

#include <algorithm>
#include <cctype>
#include <memory>

#include "base/Files.h"
#include "base/Grapheme.h"
#include "base/Once.h"
#include "base/Paths.h"
#include "base/Text.h"

namespace pomelyn {
namespace {

constexpr size_t maxNameLength = 80;

// White space and line breaks as the platform's trimming knows them: Unicode Z* and the
// controls TAB, LF, VT, FF, CR and NEL.
bool isSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

bool isAllowed(std::string_view character) {
  if (character.size() != 1) return false;
  const char c = character[0];
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.';
}

// The requested name made safe as a file name, without the "snap-N" default: empty when
// nothing usable is left.
std::string cleanName(const std::string& name) {
  std::vector<size_t> sizes;
  const std::vector<char32_t> cps = pomelyn::text::decode(name, &sizes);
  size_t first = 0;
  size_t last = cps.size();
  while (first < last && isSpace(cps[first])) ++first;
  while (last > first && isSpace(cps[last - 1])) --last;
  size_t begin = 0;
  for (size_t i = 0; i < first; ++i) begin += sizes[i];
  size_t length = 0;
  for (size_t i = first; i < last; ++i) length += sizes[i];
  std::string trimmed = name.substr(begin, length);

  if (trimmed.size() >= 4) {
    std::string ending = trimmed.substr(trimmed.size() - 4);
    std::transform(ending.begin(), ending.end(), ending.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (ending == ".png") trimmed.resize(trimmed.size() - 4);
  }

  std::string out;
  for (std::string_view character : grapheme::clusters(trimmed)) {
    if (out.size() == maxNameLength) break;
    out += isAllowed(character) ? character[0] : '_';
  }
  const size_t dots = out.find_first_not_of('.');
  return dots == std::string::npos ? std::string() : out.substr(dots);
}

std::string numbered(int number) {
  return "snap-" + std::to_string(number);
}

}  // namespace

std::string Snapshots::fileName(const std::string& name, int number) {
  std::string base = cleanName(name);
  return base.empty() ? numbered(number) : base;
}

std::optional<std::string> Snapshots::png(const Picture& picture) {
  std::optional<std::string> bytes = picture.png();
  if (bytes && bytes->empty()) return std::nullopt;  // an empty file is no picture
  return bytes;
}

std::string Snapshots::baseName(const std::string& name) const {
  const int number = static_cast<int>(taken.size() + failed.size()) + 1;
  std::string base = cleanName(name);
  if (!base.empty()) return base;
  // Two unnamed requests pending at once would get the same number; the later one takes the
  // next number that names no snapshot of this run, so neither file replaces the other.
  const auto used = [this](const std::string& candidate) {
    return pending.count(candidate) != 0 ||
           std::find(taken.begin(), taken.end(), candidate) != taken.end() ||
           std::find(failed.begin(), failed.end(), candidate) != failed.end();
  };
  int n = number;
  while (used(numbered(n))) ++n;
  return numbered(n);
}

void Snapshots::snapFailed(const std::string& base, const std::string& reason) {
  failed.push_back(base);
  log.say("snap", base + ".png FAILED: " + reason);
}

void Snapshots::snap(const std::string& name, std::function<void(bool ok)> then) {
  const std::string base = baseName(name);
  const std::string file = paths::join(dir, base + ".png");
  if (web == nullptr) {
    snapFailed(base, "no web view");
    then(false);
    return;
  }

  pending.insert(base);
  // Shared by the completion and the time limit; whichever runs first finishes the snapshot.
  const Once<const std::optional<std::string>&> finish(
      [this, base, then](const std::optional<std::string>& failure) {
        if (run.hasEnded()) return;
        pending.erase(pending.find(base));
        if (failure) {
          snapFailed(base, *failure);
        } else {
          taken.push_back(base);
          log.say("snap", base + ".png");
        }
        then(!failure);
      });

  web->snapshot([finish, file](std::shared_ptr<Picture> picture, std::optional<std::string> error) {
    if (!picture) {
      finish(error && !error->empty() ? *error : "no picture");
      return;
    }
    const std::optional<std::string> bytes = png(*picture);
    if (!bytes) {
      finish("the picture could not be made into a PNG");
      return;
    }
    // Written even when the time limit has already finished the snapshot: a late picture is
    // still worth keeping, though the run no longer counts it.
    const Status written = files::writeAtomically(file, *bytes);
    finish(written.ok() ? std::nullopt : std::optional<std::string>(written.error()));
  });
  clock.after(snapSeconds,
              [finish] { finish("no picture after " + std::to_string(snapSeconds) + " s"); });
}

}  // namespace pomelyn
