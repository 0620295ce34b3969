// Body decoding for every endpoint: leaves and the diagnostic over the streaming
// decoder, and the pieces its stages share: names, unescaping, controls, CDATA.
#include "intake/body.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/text.h"
#include "base/utf8.h"
#include "intake/body_parts.h"
#include "intake/body_stream.h"

namespace hisabot::intake {

// Length of the valid UTF-8 prefix, fast over ASCII.
size_t validPrefix(std::string_view s) {
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
#if defined(__SSE2__)
    if (i + 16 <= n && _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i))) == 0) {
      i += 16;
      continue;
    }
#endif
    if (i + 8 <= n) {
      uint64_t word;
      std::memcpy(&word, s.data() + i, 8);
      if ((word & 0x8080808080808080ull) == 0) {
        i += 8;
        continue;
      }
    }
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    Rune r = decodeRune(s, i);
    if (r.cp == kReplacementChar && r.width == 1) return i;
    i += r.width;
  }
  return n;
}

bool isDroppedControl(unsigned char c) { return c < 0x20 && c != '\t' && c != '\n' && c != '\r'; }

// Bodies hold millions of "<" and hardly a "[", so the search runs on the last "[".
size_t findCdata(std::string_view s, size_t from) {
  static constexpr std::string_view open = "<![CDATA[";
  for (size_t at = from + open.size() - 1; at < s.size(); ++at) {
    const void* hit = std::memchr(s.data() + at, '[', s.size() - at);
    if (!hit) break;
    at = static_cast<const char*>(hit) - s.data();
    if (s.compare(at + 1 - open.size(), open.size(), open) == 0) return at + 1 - open.size();
  }
  return std::string_view::npos;
}

// Flags by bytes, which the compiler turns into wide compares; bodies are
// hundreds of megabytes.
bool hasDroppedControl(std::string_view s) {
  constexpr size_t block = 64;
  auto dropped = [&](size_t i) {
    auto c = static_cast<unsigned char>(s[i]);
    return static_cast<unsigned char>((c < 0x20) & (c != '\t') & (c != '\n') & (c != '\r'));
  };
  size_t start = 0;
  for (; start + block <= s.size(); start += block) {
    unsigned char any = 0;
    for (size_t k = 0; k < block; ++k) any |= dropped(start + k);
    if (any) return true;
  }
  for (; start < s.size(); ++start) {
    if (dropped(start)) return true;
  }
  return false;
}

namespace {

// Tag -> dataset and column, for every tag of every dataset.
const std::unordered_map<std::string_view, TagInfo>& tagColumns() {
  static const auto map = [] {
    std::unordered_map<std::string_view, TagInfo> m;
    for (size_t d = 0; d < datasets.size(); ++d) {
      for (size_t c = 0; c < datasets[d].tags.size(); ++c) {
        m[datasets[d].tags[c]] = TagInfo{datasets[d].tags[c], static_cast<int>(d), static_cast<int>(c)};
      }
    }
    return m;
  }();
  return map;
}

}  // namespace

const TagInfo* findTag(std::string_view tag) {
  const auto& m = tagColumns();
  auto it = m.find(tag);
  return it == m.end() ? nullptr : &it->second;
}

namespace {

// Element name (any case) -> its tag, dataset and column: the field-tag map
// first, then the tags themselves. One lookup per leaf on the hot path, so
// an open-addressing table hashed without regard to ASCII case.
class NameResolver {
 public:
  NameResolver() {
    for (const auto& [tag, info] : tagColumns()) add(tag, info);
    for (const auto& [key, tag] : fieldTags()) {
      const TagInfo* known = findTag(tag);
      add(key, known ? *known : TagInfo{tag});
    }
  }

  // The name's entry, or nullptr when it is neither a field name nor a tag.
  const TagInfo* find(std::string_view name) const {
    if (name.size() > maxLen_) return nullptr;
    for (size_t i = hashUpper(name) & (kSlots - 1);; i = (i + 1) & (kSlots - 1)) {
      const Slot& slot = slots_[i];
      if (slot.key.empty()) return nullptr;
      if (equalFoldAscii(slot.key, name)) return &slot.info;
    }
  }

 private:
  static constexpr size_t kSlots = 1024;  // keep well above twice the ~150 names
  struct Slot {
    std::string_view key;
    TagInfo info;
  };

  static uint32_t hashUpper(std::string_view name) {
    uint32_t h = 2166136261u;
    for (char c : name) h = (h ^ static_cast<unsigned char>(c & ~0x20)) * 16777619u;
    return h;
  }

  void add(std::string_view upperName, const TagInfo& info) {
    if (upperName.empty() || count_ * 2 >= kSlots) return;
    size_t i = hashUpper(upperName) & (kSlots - 1);
    while (!slots_[i].key.empty() && slots_[i].key != upperName) i = (i + 1) & (kSlots - 1);
    if (slots_[i].key.empty()) ++count_;
    slots_[i] = Slot{upperName, info};
    maxLen_ = std::max(maxLen_, upperName.size());
  }

  std::array<Slot, kSlots> slots_{};
  size_t count_ = 0;
  size_t maxLen_ = 0;
};

const NameResolver& resolver() {
  static const NameResolver r;
  return r;
}

}  // namespace

const TagInfo* resolveName(std::string_view name) { return resolver().find(name); }

namespace {

// Every white-space character beyond ASCII starts with one of these bytes.
bool mayStartSpace(unsigned char lead) { return lead == 0xC2 || (lead >= 0xE1 && lead <= 0xE3); }

bool isAsciiSpace(unsigned char b) { return b == ' ' || (b >= '\t' && b <= '\r'); }

// Whether trimSpace would leave the text as it is, told from its edges: most
// values start and end with a letter or a digit, and many end in Devanagari.
bool untrimmed(std::string_view s) {
  if (s.empty()) return true;
  const auto first = static_cast<unsigned char>(s.front()), last = static_cast<unsigned char>(s.back());
  if (first < 0x80 ? isAsciiSpace(first) : mayStartSpace(first)) return false;
  if (last < 0x80) return !isAsciiSpace(last);
  size_t start = s.size() - 1;  // the last character's lead byte, as trimSpace finds it
  while (start > 0 && s.size() - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
  return !mayStartSpace(static_cast<unsigned char>(s[start]));
}

// Appends the character of a numeric reference's value.
void appendReference(std::string& out, uint32_t value, bool tooLarge) {
  if (tooLarge || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    appendUtf8(out, kReplacementChar);
  } else if (value >= 32 || value == 9 || value == 10 || value == 13) {
    appendUtf8(out, value);
  }
}

// Length of the numeric reference "&#...;" at `i` (0 if there is none) and its value.
size_t numericReference(std::string_view s, size_t i, uint32_t& value, bool& tooLarge) {
  size_t j = i + 2;
  if (j > s.size() || s[i + 1] != '#') return 0;
  const bool hex = j < s.size() && s[j] == 'x';
  if (hex) ++j;
  const size_t digits = j;
  value = 0;
  tooLarge = false;
  for (; j < s.size(); ++j) {
    int d = hex ? hexDigitValue(s[j]) : (s[j] >= '0' && s[j] <= '9' ? s[j] - '0' : -1);
    if (d < 0) break;
    value = value * (hex ? 16 : 10) + static_cast<uint32_t>(d);
    if (value > 0x10FFFF) {
      tooLarge = true;
      value = 0x110000;
    }
  }
  if (j == digits || j >= s.size() || s[j] != ';') return 0;
  return j + 1 - i;
}

// Appends `s` with its numeric references resolved, runs between them whole.
void appendNumericResolved(std::string& out, std::string_view s) {
  size_t copied = 0;
  for (size_t i = s.find('&'); i != std::string_view::npos; i = s.find('&', i + 1)) {
    uint32_t value;
    bool tooLarge;
    const size_t len = numericReference(s, i, value, tooLarge);
    if (len == 0) continue;
    out.append(s.substr(copied, i - copied));
    appendReference(out, value, tooLarge);
    i += len - 1;
    copied = i + 1;
  }
  out.append(s.substr(copied));
}

// Resolves the named entities of out[from...] in place: each is longer than its character.
void resolveNamedFrom(std::string& out, size_t from) {
  static constexpr std::pair<std::string_view, char> entities[] = {
      {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}, {"&amp;", '&'}};
  size_t w = from;
  for (size_t i = from; i < out.size(); ++i) {
    char c = out[i];
    if (c == '&') {
      for (const auto& [name, ch] : entities) {
        if (out.compare(i, name.size(), name) == 0) {
          c = ch;
          i += name.size() - 1;
          break;
        }
      }
    }
    out[w++] = c;
  }
  out.resize(w);
}

// Trims out[from...] in place.
void trimFrom(std::string& out, size_t from) {
  const std::string_view kept = trimSpace(std::string_view(out).substr(from));
  const size_t lead = static_cast<size_t>(kept.data() - (out.data() + from)), length = kept.size();
  if (lead > 0) std::memmove(out.data() + from, out.data() + from + lead, length);
  out.resize(from + length);
}

}  // namespace

// Appends unescape(raw) to `out`.
void appendUnescaped(std::string& out, std::string_view raw) {
  if (std::find(raw.begin(), raw.end(), '&') == raw.end()) {  // values are short: no call to memchr
    out.append(untrimmed(raw) ? raw : trimSpace(raw));
    return;
  }
  // numeric references first, then the named ones: "&#38;lt;" is "<"
  const size_t from = out.size();
  appendNumericResolved(out, raw);
  resolveNamedFrom(out, from);
  trimFrom(out, from);
}

std::string unescape(std::string_view text) {
  std::string out;
  appendUnescaped(out, text);
  return out;
}

namespace {

// The byte next to `i` in direction `step`, skipping the zero bytes of UTF-16; 0 at either end.
char nonZeroNextTo(std::string_view s, size_t i, int step) {
  const auto delta = static_cast<size_t>(step);  // -1 wraps, and the end test stops it at 0
  for (size_t j = i + delta; j < s.size(); j += delta) {
    if (s[j] != 0) return s[j];
  }
  return 0;
}

// A body ending in "%3E" is percent-encoded, and is not judged.
bool endsInEncodedGt(std::string_view text) {
  std::string tail;
  for (size_t j = text.size(); j-- > 0 && tail.size() < 3;) {
    if (text[j] != 0) tail.insert(tail.begin(), text[j]);
  }
  return tail == "%3E" || tail == "%3e";
}

}  // namespace

bool endsInsideElement(std::string_view body) {
  size_t end = body.size();
  while (end > 0 && isBlankOrZero(body[end - 1])) --end;
  if (end == 0) return false;
  std::string_view text = body.substr(0, end);
  if (text.back() != '>') return !endsInEncodedGt(text);
  size_t lt = text.rfind('<');
  if (lt == std::string_view::npos) return true;
  char afterLt = nonZeroNextTo(text, lt, 1), beforeGt = nonZeroNextTo(text, end - 1, -1);
  return afterLt != '/' && afterLt != '?' && afterLt != '!' && beforeGt != '/';
}

namespace {

// Collects every leaf as a tag and its unescaped text.
class LeafList final : public LeafSink {
 public:
  void take(std::string_view name, const TagInfo* info, std::string_view raw) override {
    leaf l{info ? std::string(info->tag) : upperAscii(name), {}};
    appendUnescaped(l.text, raw);
    list.push_back(std::move(l));
  }
  std::vector<leaf> list;
};

// The first distinct tags of a body, and its decoded text when asked for.
class TagsSeen final : public LeafSink {
 public:
  explicit TagsSeen(bool keepText) : keepText_(keepText) {}
  void take(std::string_view name, const TagInfo* info, std::string_view) override {
    if (keepText_) {  // the text is shown only for a body without tags
      keepText_ = false;
      std::string().swap(text);
    }
    if (tags.size() == 12) return;
    std::string tag = info ? std::string(info->tag) : upperAscii(name);
    if (seen_.insert(tag).second) tags.push_back(std::move(tag));
  }
  void decoded(std::string_view piece) override {
    if (keepText_) text.append(piece);
  }
  std::vector<std::string> tags;
  std::string text;

 private:
  bool keepText_;
  std::unordered_set<std::string> seen_;
};

}  // namespace

std::vector<leaf> leaves(std::string_view body) {
  LeafList list;
  LeafReader reader;
  reader.feed(body, list);
  reader.finish(list);
  return std::move(list.list);
}

std::string diag(std::string_view body, Excerpt excerpt) {
  TagsSeen seen(excerpt == Excerpt::keep);
  LeafReader reader;
  reader.feed(body, seen);
  reader.finish(seen);
  std::string part;
  for (const std::string& t : seen.tags) part += (part.empty() ? "" : ",") + t;
  if (part.empty() && excerpt == Excerpt::leaveOut) part = "none";
  if (part.empty()) {
    std::string start = collapseSpace(seen.text);
    part = start.empty() ? "none" : "none; body starts: " + start.substr(0, 120);
  }
  return "received " + std::to_string(body.size()) + " bytes; tags: " + part;
}

}  // namespace hisabot::intake
