#include "base/Grapheme.h"

#include <algorithm>
#include <cstdint>

#include "base/Text.h"

namespace pomelyn::grapheme {
namespace {

// Grapheme_Cluster_Break values; the order matches gen_grapheme_tables.pl.
enum class Gcb : uint8_t {
  Other,
  CR,
  LF,
  Control,
  Extend,
  ZWJ,
  RegionalIndicator,
  Prepend,
  SpacingMark,
  L,
  V,
  T,
  LV,
  LVT,
};

struct Range {
  char32_t first;
  char32_t last;
  uint8_t value;
};

constexpr Range kTable[] = {
#include "base/GraphemeTables.inc"
};

constexpr uint8_t kPictographic = 16;

struct Props {
  Gcb gcb = Gcb::Other;
  bool pictographic = false;
};

Props props(char32_t cp) {
  if (cp >= 0xAC00 && cp <= 0xD7A3) {  // Hangul syllables: LV when no trailing consonant
    return {(cp - 0xAC00) % 28 == 0 ? Gcb::LV : Gcb::LVT, false};
  }
  auto it = std::upper_bound(std::begin(kTable), std::end(kTable), cp,
                             [](char32_t c, const Range& r) { return c < r.first; });
  if (it == std::begin(kTable)) return {};
  --it;
  if (cp > it->last) return {};
  return {static_cast<Gcb>(it->value & 15), (it->value & kPictographic) != 0};
}

bool isControl(Gcb g) {
  return g == Gcb::Control || g == Gcb::CR || g == Gcb::LF;
}

}  // namespace

std::vector<std::string_view> clusters(std::string_view text) {
  std::vector<size_t> sizes;
  const std::vector<char32_t> cps = pomelyn::text::decode(text, &sizes);
  std::vector<std::string_view> out;
  size_t begin = 0;   // byte offset of the current cluster
  size_t offset = 0;  // byte offset of code point i
  Props prev;
  // GB11: the cluster so far ends in ExtPict Extend* (ZWJ); GB12/13: regional indicators
  // seen in a row.
  bool pictographicRun = false;
  int regionalRun = 0;
  for (size_t i = 0; i < cps.size(); ++i) {
    const Props cur = props(cps[i]);
    bool join = false;
    if (i > 0) {
      const Gcb a = prev.gcb;
      const Gcb b = cur.gcb;
      if (a == Gcb::CR && b == Gcb::LF) {
        join = true;  // GB3
      } else if (isControl(a) || isControl(b)) {
        join = false;  // GB4, GB5
      } else if (a == Gcb::L && (b == Gcb::L || b == Gcb::V || b == Gcb::LV || b == Gcb::LVT)) {
        join = true;  // GB6
      } else if ((a == Gcb::LV || a == Gcb::V) && (b == Gcb::V || b == Gcb::T)) {
        join = true;  // GB7
      } else if ((a == Gcb::LVT || a == Gcb::T) && b == Gcb::T) {
        join = true;  // GB8
      } else if (b == Gcb::Extend || b == Gcb::ZWJ || b == Gcb::SpacingMark) {
        join = true;  // GB9, GB9a
      } else if (a == Gcb::Prepend) {
        join = true;  // GB9b
      } else if (a == Gcb::ZWJ && cur.pictographic && pictographicRun) {
        join = true;  // GB11
      } else if (a == Gcb::RegionalIndicator && b == Gcb::RegionalIndicator) {
        join = regionalRun % 2 == 1;  // GB12, GB13
      }
    }
    if (i > 0 && !join) {
      out.push_back(text.substr(begin, offset - begin));
      begin = offset;
    }
    // Track the state the next code point's rules look back at.
    if (cur.pictographic) {
      pictographicRun = true;
    } else if (!(pictographicRun && (cur.gcb == Gcb::Extend || cur.gcb == Gcb::ZWJ) &&
                 prev.gcb != Gcb::ZWJ)) {
      pictographicRun = false;
    }
    regionalRun = cur.gcb == Gcb::RegionalIndicator ? regionalRun + 1 : 0;
    prev = cur;
    offset += sizes[i];
  }
  if (offset > begin) out.push_back(text.substr(begin, offset - begin));
  return out;
}

}  // namespace pomelyn::grapheme
