// Body decoding: the three candidate decodings, leaf extraction, unescaping and row splitting.
#include "intake/body.h"

#include <array>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "bridge/utf8.h"
#include "intake/leaf_scan.h"
#include "intake/text_util.h"

namespace {

bool isNameStart(unsigned c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }

// --- decodings -------------------------------------------------------------

// A text that is either a view into the body or owns its bytes.
class Text {
 public:
  Text() = default;
  explicit Text(std::string_view view) : view_(view) {}
  explicit Text(std::string owned) : owned_(std::move(owned)), isOwned_(true) {}
  Text(Text&& o) noexcept : owned_(std::move(o.owned_)), view_(o.view_), isOwned_(o.isOwned_) {}
  Text& operator=(Text&& o) noexcept {
    owned_ = std::move(o.owned_);
    view_ = o.view_;
    isOwned_ = o.isOwned_;
    return *this;
  }
  std::string_view str() const { return isOwned_ ? std::string_view(owned_) : view_; }
  std::string take() { return isOwned_ ? std::move(owned_) : std::string(view_); }

 private:
  std::string owned_;
  std::string_view view_;
  bool isOwned_ = false;
};

// Length of the valid UTF-8 prefix, fast over ASCII.
size_t validPrefix(std::string_view s) {
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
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

// UTF-8 with every invalid byte dropped; a view when nothing needs dropping.
Text validUtf8(std::string_view s) {
  size_t bad = validPrefix(s);
  if (bad == s.size()) return Text(s);
  std::string out(s.substr(0, bad));
  for (size_t i = bad; i < s.size();) {
    Rune r = decodeRune(s, i);
    if (!(r.cp == kReplacementChar && r.width == 1)) out.append(s.substr(i, r.width));
    i += r.width;
  }
  return Text(std::move(out));
}

uint16_t unitAt(std::string_view b, size_t i, bool bigEndian) {
  auto hi = static_cast<unsigned char>(b[bigEndian ? i : i + 1]);
  auto lo = static_cast<unsigned char>(b[bigEndian ? i + 1 : i]);
  return static_cast<uint16_t>(hi << 8 | lo);
}

enum class Mark { none, utf8, le, be };

Mark byteOrderMark(std::string_view body) {
  if (body.size() >= 2 && body[0] == '\xFF' && body[1] == '\xFE') return Mark::le;
  if (body.size() >= 2 && body[0] == '\xFE' && body[1] == '\xFF') return Mark::be;
  if (body.size() >= 3 && body.substr(0, 3) == "\xEF\xBB\xBF") return Mark::utf8;
  return Mark::none;
}

Text decodeByMark(std::string_view body) {
  switch (byteOrderMark(body)) {
    case Mark::le: return Text(utf16Text(body.substr(2), false));
    case Mark::be: return Text(utf16Text(body.substr(2), true));
    case Mark::utf8: return validUtf8(body.substr(3));
    case Mark::none: break;
  }
  return validUtf8(body);
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decoding of a URL query component; false on a malformed escape.
// Decoded bytes that are no valid UTF-8 become U+FFFD, to keep texts UTF-8.
bool queryUnescape(std::string_view s, std::string& out) {
  std::string raw;
  raw.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '%') {
      if (i + 2 >= s.size() || hexValue(s[i + 1]) < 0 || hexValue(s[i + 2]) < 0) return false;
      raw += static_cast<char>(hexValue(s[i + 1]) << 4 | hexValue(s[i + 2]));
      i += 2;
    } else {
      raw += c == '+' ? ' ' : c;
    }
  }
  out.clear();
  out.reserve(raw.size());
  for (size_t i = 0; i < raw.size();) {
    Rune r = decodeRune(raw, i);
    if (r.cp == kReplacementChar && r.width == 1) {
      appendUtf8(out, kReplacementChar);
    } else {
      out.append(raw, i, r.width);
    }
    i += r.width;
  }
  return true;
}

// A candidate with no "<" but with "%3C" is taken as percent-encoded.
Text percentDecoded(Text t) {
  std::string_view s = t.str();
  if (s.find('<') != std::string_view::npos || s.find("%3C") == std::string_view::npos) return t;
  std::string decoded;
  if (!queryUnescape(s, decoded)) return t;
  return Text(std::move(decoded));
}

// --- choosing the decoding --------------------------------------------------
// Every leaf match opens with "<" and a name start, so counting those bounds a
// candidate's score without decoding it. Without any "<" the "%3C" rule may
// apply, and each "<" it yields needs a "%".

size_t utf8Bound(std::string_view b) {
  size_t opens = 0, lts = 0;
  for (size_t i = b.find('<'); i != std::string_view::npos; i = b.find('<', i + 1)) {
    ++lts;
    // a byte above 0x7F may be dropped as invalid, so it may hide a name start
    if (i + 1 < b.size() && (isNameStart(static_cast<unsigned char>(b[i + 1])) || (b[i + 1] & 0x80))) ++opens;
  }
  if (lts > 0) return opens;
  size_t percents = 0;
  for (char c : b) percents += c == '%';
  return percents;
}

size_t utf16Bound(std::string_view b, bool bigEndian) {
  size_t opens = 0, lts = 0, percents = 0;
  const size_t units = b.size() / 2;
  for (size_t u = 0; u < units; ++u) {
    uint16_t c = unitAt(b, 2 * u, bigEndian);
    if (c == '%') ++percents;
    if (c != '<') continue;
    ++lts;
    if (u + 1 < units && isNameStart(unitAt(b, 2 * u + 2, bigEndian))) ++opens;
  }
  return lts > 0 ? opens : percents;
}

// The winning candidate's text, decoded only as far as needed to tell the winner.
Text bestText(std::string_view body) {
  const Mark mark = byteOrderMark(body);
  const size_t bounds[3] = {
      mark == Mark::le || mark == Mark::be ? utf16Bound(body.substr(2), mark == Mark::be)
                                           : utf8Bound(body.substr(mark == Mark::utf8 ? 3 : 0)),
      utf16Bound(body, false),
      utf16Bound(body, true),
  };
  auto decode = [&](int i) {
    Text t = i == 0 ? decodeByMark(body) : Text(utf16Text(body, i == 2));
    return percentDecoded(std::move(t));
  };
  int best = 0;
  Text bestText;
  bool decoded = false;
  size_t bestScore = 0;
  if (bounds[0] > 0) {
    bestText = decode(0);
    decoded = true;
    bestScore = countLeaves(bestText.str());
  }
  for (int i = 1; i < 3; ++i) {
    // behind a UTF-16 mark of its own order a candidate is the first one with
    // U+FEFF in front: the same score, so the earlier one wins
    if ((i == 1 && mark == Mark::le) || (i == 2 && mark == Mark::be)) continue;
    if (bounds[i] <= bestScore) continue;
    Text t = decode(i);
    size_t score = countLeaves(t.str());
    if (score > bestScore) {
      best = i;
      bestScore = score;
      bestText = std::move(t);
      decoded = true;
    }
  }
  if (!decoded || best == 0) return decoded ? std::move(bestText) : decode(0);
  return bestText;
}

// --- cleaning and extraction ---------------------------------------------

bool isDroppedControl(unsigned char c) { return c < 0x20 && c != '\t' && c != '\n' && c != '\r'; }

// Drops control characters and turns CDATA sections into escaped text.
Text cleaned(Text t) {
  std::string_view s = t.str();
  bool controls = false;
  for (char c : s) {
    if (isDroppedControl(static_cast<unsigned char>(c))) {
      controls = true;
      break;
    }
  }
  bool cdata = s.find("<![CDATA[") != std::string_view::npos;
  if (!controls && !cdata) return t;
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (!isDroppedControl(static_cast<unsigned char>(c))) out += c;
  }
  if (!cdata) return Text(std::move(out));
  std::string result;
  result.reserve(out.size());
  std::string_view rest(out);
  for (;;) {
    size_t open = rest.find("<![CDATA[");
    size_t close = open == std::string_view::npos ? open : rest.find("]]>", open + 9);
    if (close == std::string_view::npos) break;
    result.append(rest.substr(0, open));
    for (char c : rest.substr(open + 9, close - open - 9)) {
      switch (c) {
        case '&': result += "&amp;"; break;
        case '<': result += "&lt;"; break;
        case '>': result += "&gt;"; break;
        default: result += c;
      }
    }
    rest.remove_prefix(close + 3);
  }
  result.append(rest);
  return Text(std::move(result));
}

struct TagInfo {
  std::string_view tag;
  int ds = -1;
  int col = -1;
};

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

const TagInfo* findTag(std::string_view tag) {
  const auto& m = tagColumns();
  auto it = m.find(tag);
  return it == m.end() ? nullptr : &it->second;
}

// Element name (any case) -> its tag, dataset and column: the field-tag map
// first, then the tags themselves. One lookup per leaf on the hot path.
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
    char upper[64];
    for (size_t i = 0; i < name.size(); ++i) {
      char c = name[i];
      upper[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
    }
    auto it = byName_.find(std::string_view(upper, name.size()));
    return it == byName_.end() ? nullptr : &it->second;
  }

 private:
  void add(std::string_view name, const TagInfo& info) {
    if (name.size() > 64) return;  // no element name can be matched against it anyway
    byName_[name] = info;
    if (name.size() > maxLen_) maxLen_ = name.size();
  }
  std::unordered_map<std::string_view, TagInfo> byName_;
  size_t maxLen_ = 0;
};

const NameResolver& resolver() {
  static const NameResolver r;
  return r;
}

// Calls onLeaf(name, entry or nullptr, raw content) for every kept leaf of a body.
template <class OnLeaf>
void forEachLeaf(std::string_view body, OnLeaf&& onLeaf) {
  Text text = cleaned(bestText(body));
  LeafScanner scanner(text.str());
  LeafMatch m;
  const NameResolver& names = resolver();
  while (scanner.next(m)) {
    if (!equalFoldAscii(m.open, m.close)) continue;
    onLeaf(m.open, names.find(m.open), m.content);
  }
}

// --- unescaping --------------------------------------------------------------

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
    int d = hex ? hexValue(s[j]) : (s[j] >= '0' && s[j] <= '9' ? s[j] - '0' : -1);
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

std::string resolveNumeric(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    uint32_t value;
    bool tooLarge;
    size_t len = s[i] == '&' ? numericReference(s, i, value, tooLarge) : 0;
    if (len == 0) {
      out += s[i];
      continue;
    }
    appendReference(out, value, tooLarge);
    i += len - 1;
  }
  return out;
}

void resolveNamed(std::string_view s, std::string& out) {
  static constexpr std::pair<std::string_view, char> entities[] = {
      {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}, {"&amp;", '&'}};
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '&') {
      for (const auto& [name, ch] : entities) {
        if (s.compare(i, name.size(), name) == 0) {
          c = ch;
          i += name.size() - 1;
          break;
        }
      }
    }
    out += c;
  }
}

// Appends unescape(raw) to `out`.
void appendUnescaped(std::string& out, std::string_view raw) {
  if (raw.find('&') == std::string_view::npos) {
    out.append(trimSpace(raw));
    return;
  }
  std::string resolved;
  resolveNamed(resolveNumeric(raw), resolved);
  out.append(trimSpace(resolved));
}

// --- rows ----------------------------------------------------------------------

// Opens rows per dataset as the leaves come.
class RowSplitter {
 public:
  template <class Fill>
  void add(const TagInfo& info, Fill&& fill) {
    Rows*& rows = open_[info.ds];
    if (!rows) rows = &result_.try_emplace(std::string(datasets[info.ds].name), datasets[info.ds]).first->second;
    if (info.col == 0 || rows->empty()) rows->openRow();
    rows->setWith(info.col, fill);
  }
  datasetRows take() { return std::move(result_); }

 private:
  datasetRows result_;
  std::array<Rows*, datasets.size()> open_{};
};

}  // namespace

std::string utf16Text(std::string_view bytes, bool bigEndian) {
  const size_t units = bytes.size() / 2;
  size_t size = 0;
  for (size_t u = 0; u < units; ++u) {
    uint16_t c = unitAt(bytes, 2 * u, bigEndian);
    size += c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
  }
  std::string out;
  out.reserve(size);
  for (size_t u = 0; u < units; ++u) {
    uint16_t c = unitAt(bytes, 2 * u, bigEndian);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c >= 0xD800 && c <= 0xDBFF && u + 1 < units) {
      uint16_t low = unitAt(bytes, 2 * u + 2, bigEndian);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        appendUtf8(out, 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00));
        ++u;
      } else {
        appendUtf8(out, kReplacementChar);
      }
    } else {
      appendUtf8(out, c);  // a lone surrogate becomes U+FFFD there
    }
  }
  return out;
}

std::string decodeBody(std::string_view body) { return decodeByMark(body).take(); }

std::string bodyText(std::string_view body) { return bestText(body).take(); }

std::string unescape(std::string_view text) {
  std::string out;
  appendUnescaped(out, text);
  return out;
}

std::vector<leaf> leaves(std::string_view body) {
  std::vector<leaf> out;
  forEachLeaf(body, [&](std::string_view name, const TagInfo* info, std::string_view raw) {
    leaf l{info ? std::string(info->tag) : upperAscii(name), {}};
    appendUnescaped(l.val, raw);
    out.push_back(std::move(l));
  });
  return out;
}

datasetRows splitRows(const std::vector<leaf>& ls) {
  RowSplitter split;
  for (const leaf& l : ls) {
    const TagInfo* info = findTag(l.tag);
    if (info) split.add(*info, [&](std::string& out) { out.append(l.val); });
  }
  return split.take();
}

datasetRows bodyRows(std::string_view body) {
  RowSplitter split;
  forEachLeaf(body, [&](std::string_view, const TagInfo* info, std::string_view raw) {
    if (info && info->ds >= 0) split.add(*info, [&](std::string& out) { appendUnescaped(out, raw); });
  });
  return split.take();
}

std::string diag(std::string_view body) {
  std::vector<std::string> tags;
  std::unordered_set<std::string> seen;
  for (leaf& l : leaves(body)) {
    if (tags.size() == 12) break;
    if (seen.insert(l.tag).second) tags.push_back(std::move(l.tag));
  }
  std::string part;
  for (const std::string& t : tags) part += (part.empty() ? "" : ",") + t;
  if (part.empty()) {
    std::string start = collapseSpace(bodyText(body));
    part = start.empty() ? "none" : "none; body starts: " + start.substr(0, 120);
  }
  return "received " + std::to_string(body.size()) + " bytes; tags: " + part;
}
