// The whole-body decoder: the three candidate decodings, leaf extraction and row splitting.
#include "testing/body_oracle.h"

#include <algorithm>
#include <array>
#include <type_traits>

#include "base/text.h"
#include "base/utf8.h"
#include "intake/body_parts.h"
#include "testing/leaf_scan.h"

namespace hisabot::oracle {

using intake::appendUnescaped;
using intake::datasetRows;
using intake::datasets;
using intake::leaf;
using intake::TagInfo;

namespace {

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

// UTF-8 with every invalid byte dropped; a view when nothing needs dropping.
Text validUtf8(std::string_view s) {
  size_t bad = intake::validPrefix(s);
  if (bad == s.size()) return Text(s);
  std::string out(s.substr(0, bad));
  for (size_t i = bad; i < s.size();) {
    Rune r = decodeRune(s, i);
    if (!(r.cp == kReplacementChar && r.width == 1)) out.append(s.substr(i, r.width));
    i += r.width;
  }
  return Text(std::move(out));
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

// Percent-decoding of a URL query component; false on a malformed escape.
// Decoded bytes that are no valid UTF-8 become U+FFFD, to keep texts UTF-8.
bool queryUnescape(std::string_view s, std::string& out) {
  std::string raw;
  if (!percentDecode(s, raw)) return false;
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
// candidate's score without decoding it.

struct Counts {
  size_t lts = 0, opens = 0;
};

size_t percentsUtf8(std::string_view b) { return static_cast<size_t>(std::count(b.begin(), b.end(), '%')); }

size_t percentsUtf16(std::string_view b, bool bigEndian) {
  size_t n = 0;
  for (size_t u = 0; u + 1 < b.size(); u += 2) n += utf16UnitAt(b, u, bigEndian) == '%';
  return n;
}

// Bounds of the three candidates' scores, from one pass over the body's 0x3C
// bytes: as UTF-8 (after a UTF-8 mark), as UTF-16LE units, as UTF-16BE units.
std::array<size_t, 3> scoreBounds(std::string_view body, Mark mark) {
  const size_t skip8 = mark == Mark::utf8 ? 3 : 0, n = body.size(), units = n / 2;
  auto byte = [&](size_t i) { return static_cast<unsigned char>(body[i]); };
  Counts utf8, le, be;
  for (size_t i = body.find('<'); i != std::string_view::npos; i = body.find('<', i + 1)) {
    if (i >= skip8) {
      ++utf8.lts;
      // a byte above 0x7F may be dropped as invalid, so it may hide a name start
      if (i + 1 < n && (isNameStart(byte(i + 1)) || byte(i + 1) >= 0x80)) ++utf8.opens;
    }
    const size_t u = i / 2;
    if (u >= units) continue;
    if (i % 2 == 0 && byte(i + 1) == 0) {
      ++le.lts;
      if (u + 1 < units && isNameStart(utf16UnitAt(body, 2 * u + 2, false))) ++le.opens;
    } else if (i % 2 == 1 && byte(i - 1) == 0) {
      ++be.lts;
      if (u + 1 < units && isNameStart(utf16UnitAt(body, 2 * u + 2, true))) ++be.opens;
    }
  }
  // Without any "<" the "%3C" rule may apply, and each "<" it yields needs a "%".
  const size_t leBound = le.lts ? le.opens : percentsUtf16(body, false);
  const size_t beBound = be.lts ? be.opens : percentsUtf16(body, true);
  size_t first;
  switch (mark) {
    case Mark::le: first = leBound; break;  // the units after the mark: the same counts
    case Mark::be: first = beBound; break;
    default: first = utf8.lts ? utf8.opens : percentsUtf8(body.substr(skip8));
  }
  return {first, leBound, beBound};
}

// A candidate decoding: UTF-8 text, or UTF-16 bytes still undecoded.
struct Candidate {
  Text text;
  std::string_view units;
  bool utf16 = false, bigEndian = false;
};

template <class Units>
bool containsUnits(const Units& u, std::string_view ascii) {
  for (size_t i = u.find(ascii[0], 0); i != std::string_view::npos; i = u.find(ascii[0], i + 1)) {
    size_t k = 1;
    while (k < ascii.size() && i + k < u.size() && u[i + k] == static_cast<unsigned char>(ascii[k])) ++k;
    if (k == ascii.size()) return true;
  }
  return false;
}

// The "%3C" rule: a text without "<" but with "%3C" is percent-encoded.
template <class Units>
bool percentEncoded(const Units& u) {
  return u.find('<', 0) == std::string_view::npos && containsUnits(u, "%3C");
}

// Calls f with the candidate's units, whatever their encoding.
template <class F>
decltype(auto) withUnits(const Candidate& c, F&& f) {
  if (!c.utf16) return f(Utf8Units{c.text.str()});
  if (c.bigEndian) return f(Utf16Units<true>{c.units});
  return f(Utf16Units<false>{c.units});
}

// UTF-16 stays undecoded unless the "%3C" rule needs its text.
Candidate candidate(std::string_view body, Mark mark, int i) {
  Candidate c;
  if (i == 0 && (mark == Mark::none || mark == Mark::utf8)) {
    c.text = percentDecoded(decodeByMark(body));
    return c;
  }
  c.utf16 = true;
  c.bigEndian = i == 2 || (i == 0 && mark == Mark::be);
  c.units = i == 0 ? body.substr(2) : body;
  if (withUnits(c, [](auto u) { return percentEncoded(u); })) {
    c.text = percentDecoded(Text(utf16Text(c.units, c.bigEndian)));
    c.utf16 = false;
  }
  return c;
}

// The candidate's score, counted no further than `limit`.
size_t score(const Candidate& c, size_t limit) {
  return withUnits(c, [&](auto u) { return countLeaves(u, limit); });
}

// The winning candidate, decoded only as far as needed to tell the winner.
Candidate bestCandidate(std::string_view body) {
  const Mark mark = byteOrderMark(body);
  const std::array<size_t, 3> bounds = scoreBounds(body, mark);
  // The first candidate's score is needed only against a rival that might beat it.
  const bool rivals = (mark != Mark::le && bounds[1] > 0) || (mark != Mark::be && bounds[2] > 0);
  // A score needs counting only until it beats every bound that is left.
  auto limit = [&](int i, size_t bestScore) {
    size_t top = bestScore;
    for (int j = i + 1; j < 3; ++j) top = std::max(top, bounds[j]);
    return top + 1;
  };
  Candidate best;
  bool firstMade = false;
  size_t bestScore = 0;
  if (bounds[0] > 0 && rivals) {
    best = candidate(body, mark, 0);
    firstMade = true;
    bestScore = score(best, limit(0, 0));
  }
  for (int i = 1; i < 3; ++i) {
    // behind a UTF-16 mark of its own order a candidate is the first one with
    // U+FEFF in front: the same score, so the earlier one wins
    if ((i == 1 && mark == Mark::le) || (i == 2 && mark == Mark::be)) continue;
    if (bounds[i] <= bestScore) continue;
    Candidate c = candidate(body, mark, i);
    size_t sc = score(c, limit(i, bestScore));
    if (sc > bestScore) {
      best = std::move(c);
      bestScore = sc;
      firstMade = true;
    }
  }
  return firstMade ? std::move(best) : candidate(body, mark, 0);
}

Text decoded(Candidate c) { return c.utf16 ? Text(utf16Text(c.units, c.bigEndian)) : std::move(c.text); }

// --- cleaning and extraction ---------------------------------------------

// Drops control characters and turns CDATA sections into escaped text.
Text cleaned(Text t) {
  std::string_view s = t.str();
  const bool controls = intake::hasDroppedControl(s);
  bool cdata = intake::findCdata(s, 0) != std::string_view::npos;
  if (!controls && !cdata) return t;
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (!intake::isDroppedControl(static_cast<unsigned char>(c))) out += c;
  }
  if (!cdata) return Text(std::move(out));
  std::string result;
  result.reserve(out.size());
  std::string_view rest(out);
  for (;;) {
    size_t open = intake::findCdata(rest, 0);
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

// As hasDroppedControl, by units.
template <class Units>
bool hasDroppedControlUnit(const Units& u) {
  constexpr size_t block = 4096;
  for (size_t start = 0; start < u.size(); start += block) {
    const size_t end = std::min(u.size(), start + block);
    int balance = 0;
    for (size_t i = start; i < end; ++i) {
      uint32_t c = u[i];
      balance += (c < 0x20) - (c == '\t') - (c == '\n') - (c == '\r');
    }
    if (balance != 0) return true;
  }
  return false;
}

// What a body's leaves are read from: the best decoding, cleaned. UTF-16 is
// read in place unless it holds something to clean (rare), which saves
// decoding and storing the whole text.
Candidate leafSource(std::string_view body) {
  Candidate c = bestCandidate(body);
  if (c.utf16) {
    bool clean = withUnits(c, [](auto u) { return !hasDroppedControlUnit(u) && !containsUnits(u, "<![CDATA["); });
    if (clean) return c;
  }
  Candidate text;
  text.text = cleaned(decoded(std::move(c)));
  return text;
}

// The UTF-8 form of units [b, e): a view for UTF-8, else made in `scratch`.
std::string_view utf8Of(const Utf8Units& u, size_t b, size_t e, std::string&) { return u.text.substr(b, e - b); }

template <bool BigEndian>
std::string_view utf8Of(const Utf16Units<BigEndian>& u, size_t b, size_t e, std::string& scratch) {
  scratch = utf16Text(u.bytes.substr(2 * b, 2 * (e - b)), BigEndian);
  return scratch;
}

// The size of utf8Of(u, b, e), without making it.
size_t utf8SizeOf(const Utf8Units&, size_t b, size_t e) { return e - b; }

template <bool BigEndian>
size_t utf8SizeOf(const Utf16Units<BigEndian>& u, size_t b, size_t e) {
  size_t n = 0;
  for (size_t i = b; i < e; ++i) n += u[i] < 0x80 ? 1 : u[i] < 0x800 ? 2 : 3;  // a pair: 4 for two units
  return n;
}

// Names are ASCII, so an ASCII copy of the units is the name.
template <class Units>
std::string_view asciiName(const Units& u, size_t b, size_t e, std::string& scratch) {
  if constexpr (std::is_same_v<Units, Utf8Units>) {
    return u.text.substr(b, e - b);
  } else {
    scratch.resize(e - b);
    for (size_t i = b; i < e; ++i) scratch[i - b] = static_cast<char>(u[i]);
    return scratch;
  }
}

template <class Units>
bool sameNameFolded(const Units& u, const LeafMatch& m) {
  if (m.openEnd - m.openBegin != m.closeEnd - m.closeBegin) return false;
  for (size_t i = 0; i < m.openEnd - m.openBegin; ++i) {
    uint32_t a = u[m.openBegin + i], b = u[m.closeBegin + i];
    if (a >= 'a' && a <= 'z') a -= 32;
    if (b >= 'a' && b <= 'z') b -= 32;
    if (a != b) return false;
  }
  return true;
}

// Calls onLeaf(name, entry or nullptr, content, size) for every kept leaf of
// a source; content() gives the raw content as UTF-8, size() its length.
template <class OnLeaf>
void forEachLeaf(const Candidate& source, OnLeaf&& onLeaf) {
  withUnits(source, [&](auto units) {
    LeafScanner<decltype(units)> scanner(units);
    LeafMatch m;
    std::string nameScratch, contentScratch;
    while (scanner.next(m)) {
      if (!sameNameFolded(units, m)) continue;
      std::string_view name = asciiName(units, m.openBegin, m.openEnd, nameScratch);
      onLeaf(
          name, intake::resolveName(name), [&] { return utf8Of(units, m.contentBegin, m.contentEnd, contentScratch); },
          [&] { return utf8SizeOf(units, m.contentBegin, m.contentEnd); });
    }
  });
}

}  // namespace

std::string decodeBody(std::string_view body) { return decodeByMark(body).take(); }

std::string bodyText(std::string_view body) { return decoded(bestCandidate(body)).take(); }

std::vector<leaf> leaves(std::string_view body) {
  std::vector<leaf> out;
  const Candidate source = leafSource(body);
  forEachLeaf(source, [&](std::string_view name, const TagInfo* info, auto content, auto) {
    leaf l{info ? std::string(info->tag) : upperAscii(name), {}};
    appendUnescaped(l.text, content());
    out.push_back(std::move(l));
  });
  return out;
}

datasetRows splitRows(const std::vector<leaf>& ls) {
  intake::RowSplitter split;
  for (const leaf& l : ls) {
    const TagInfo* info = intake::findTag(l.tag);
    if (info) split.add(*info, [&](std::string& out) { out.append(l.text); });
  }
  return split.take();
}

// A first pass sizes every dataset's buffers exactly (unescaped values are
// never longer than their raw text), so the second pass copies each value
// once and never moves a buffer: on large bodies new memory is the main cost.
datasetRows bodyRows(std::string_view body) {
  const Candidate source = leafSource(body);
  std::array<size_t, datasets.size()> rows{}, bytes{};
  forEachLeaf(source, [&](std::string_view, const TagInfo* info, auto, auto size) {
    if (!info || info->ds < 0) return;
    if (info->col == 0 || rows[info->ds] == 0) ++rows[info->ds];
    bytes[info->ds] += size();
  });
  intake::RowSplitter split;
  for (size_t d = 0; d < datasets.size(); ++d) split.reserve(static_cast<int>(d), rows[d], bytes[d]);
  forEachLeaf(source, [&](std::string_view, const TagInfo* info, auto content, auto) {
    if (info && info->ds >= 0) split.add(*info, [&](std::string& out) { appendUnescaped(out, content()); });
  });
  return split.take();
}

}  // namespace hisabot::oracle
