// The streaming body decoder: encoding, percent escapes, controls, CDATA and
// leaves, each stage carrying what a chunk's end cut across to the next chunk.
#include "intake/body_stream.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/text.h"
#include "base/utf8.h"
#include "intake/body.h"

namespace hisabot::intake {

namespace {

constexpr size_t npos = std::string_view::npos;
constexpr std::string_view kCdataOpen = "<![CDATA[";
// endsInsideElement reads the last tag; no tag of a data body comes near this.
constexpr size_t kTailBytes = 64 * 1024;
// Text from UTF-16 gathered before the later stages read it.
constexpr size_t kBatchBytes = 32 * 1024;
// Bytes searched in place before findByte calls memchr.
constexpr size_t kNearBytes = 128;
// The bytes that decide the encoding.
constexpr size_t kHeadBytes = 16;
// Text a held leaf gets from the next piece at first, doubled while it stays unsettled.
constexpr size_t kSettleBytes = 256;
// Rows reserved per announced byte: a voucher entry takes about 500 bytes of
// an indented body; a wrong guess costs a regrowth, not a fault.
constexpr size_t kBytesPerRowGuess = 256;

constexpr bool isNameStart(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }

// Every leaf's two names are read byte by byte: one look-up a byte.
constexpr std::array<bool, 256> kNameChars = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 256; ++c) {
    const auto b = static_cast<unsigned char>(c);
    table[b] = isNameStart(b) || (b >= '0' && b <= '9') || b == '.' || b == '-';
  }
  return table;
}();
bool isNameChar(unsigned char c) { return kNameChars[c]; }

// Names are a few bytes long: a loop beats a call to memcmp.
bool sameBytes(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

size_t nameEnd(std::string_view t, size_t start) {
  size_t i = start + 1;
  while (i < t.size() && isNameChar(static_cast<unsigned char>(t[i]))) ++i;
  return i;
}

// The next markup byte is mostly a few bytes away, nearer than a call to
// memchr pays off: the first bytes are searched sixteen at a time in place.
size_t findByte(std::string_view t, char c, size_t from) {
  if (from >= t.size()) return npos;
#if defined(__SSE2__)
  const __m128i needle = _mm_set1_epi8(c);
  const size_t near = std::min(t.size(), from + kNearBytes);
  for (; from + 16 <= near; from += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.data() + from));
    const auto hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, needle)));
    if (hits) return from + static_cast<size_t>(std::countr_zero(hits));
  }
#endif
  const void* hit = std::memchr(t.data() + from, c, t.size() - from);
  return hit ? static_cast<const char*>(hit) - t.data() : npos;
}

// How many of the last bytes start a UTF-8 sequence that the end cuts short.
size_t cutSequence(std::string_view s) {
  for (size_t k = 1; k <= std::min<size_t>(3, s.size()); ++k) {
    auto c = static_cast<unsigned char>(s[s.size() - k]);
    if ((c & 0xC0) == 0x80) continue;
    if (c < 0xC0) return 0;
    const size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    return need > k ? k : 0;
  }
  return 0;
}

// How many of the last bytes could begin "<![CDATA[".
size_t cutCdataOpen(std::string_view s) {
  for (size_t k = std::min(kCdataOpen.size() - 1, s.size()); k > 0; --k) {
    if (s.substr(s.size() - k) == kCdataOpen.substr(0, k)) return k;
  }
  return 0;
}

void appendEscaped(std::string& out, std::string_view s) {
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
}

// Drops (or replaces) invalid bytes; a sequence cut by the end waits in `carry` unless `final`.
std::string_view mendUtf8(std::string_view bytes, bool final, bool replace, std::string& carry, std::string& joined,
                          std::string& out) {
  std::string_view s = bytes;
  if (!carry.empty()) {
    joined.assign(carry);
    joined.append(bytes);
    carry.clear();
    s = joined;
  }
  const size_t cut = final ? s.size() : s.size() - cutSequence(s);
  std::string_view whole = s.substr(0, cut);
  const size_t good = validPrefix(whole);
  std::string_view result = whole;
  if (good < whole.size()) {
    out.assign(whole.substr(0, good));
    for (size_t i = good; i < whole.size();) {
      Rune r = decodeRune(whole, i);
      if (!(r.cp == kReplacementChar && r.width == 1)) {
        out.append(whole.substr(i, r.width));
      } else if (replace) {
        appendUtf8(out, kReplacementChar);
      }
      i += r.width;
    }
    result = out;
  }
  carry.assign(s.substr(cut));  // s may view `joined`, which stays untouched until the next call
  return result;
}

}  // namespace

size_t LeafReader::Finder::find(std::string_view text, size_t pos) {
  if (valid && pos >= from && (at == npos || pos <= at)) {
    if (at != npos) return at;
    at = findByte(text, c, std::max(pos, searchedTo));  // nothing before searchedTo held it
  } else {
    from = pos;
    at = findByte(text, c, pos);
    valid = true;
  }
  searchedTo = text.size();
  return at;
}

void LeafReader::Finder::shift(size_t dropped) {
  if (!valid || from < dropped) {
    valid = false;
    return;
  }
  from -= dropped;
  searchedTo -= dropped;
  if (at != npos) at -= dropped;
}

void LeafReader::feed(std::string_view chunk, LeafSink& sink) {
  sink_ = &sink;
  bytes_ += chunk.size();
  keepTail(chunk);
  if (form_ == Form::undecided) {
    head_.append(chunk);
    if (head_.size() >= kHeadBytes) decide(false);
  } else {
    decode(chunk, false);
  }
}

void LeafReader::finish(LeafSink& sink) {
  sink_ = &sink;
  if (form_ == Form::undecided) {
    decide(true);
  } else {
    decode({}, true);
  }
  scan(text_, true);
  text_.clear();
}

datasetRows BodyDecoder::finish() {
  reader_.finish(*this);
  return rows_.take();
}

void BodyDecoder::take(std::string_view, const TagInfo* info, std::string_view raw) {
  if (!info || info->ds < 0) return;
  if (!reserved_[info->ds]) rows_.reserve(info->ds, announced_ / kBytesPerRowGuess + 1024, announced_);
  reserved_[info->ds] = true;
  rows_.add(*info, [&](std::string& out) { appendUnescaped(out, raw); });
}

// The state after the byte that follows "<"; any other byte makes the "<" a
// stray one in text, as the leaf scan reads it.
LeafReader::ElementDepth::State LeafReader::ElementDepth::entered(char c) {
  if (c == '/') return State::closeTag;
  if (c == '?' || c == '!') return State::markup;
  return isNameStart(static_cast<unsigned char>(c)) ? State::openTag : State::text;
}

bool LeafReader::ElementDepth::passLeaf(char beforeOpenGt) {
  if (state_ != State::text) return false;
  size_t open = open_ + (beforeOpenGt != '/');
  leave(State::closeTag, '>', open, strayClose_);
  open_ = open;
  last_ = '>';
  return true;
}

// The tag that a ">" ends, told by the state and the byte before the ">".
void LeafReader::ElementDepth::leave(State state, char beforeGt, size_t& open, bool& strayClose) {
  if (state == State::openTag && beforeGt != '/') ++open;
  if (state == State::closeTag) {
    if (open == 0) strayClose = true;
    else --open;
  }
}

// Tags are short, so "<" and ">" mostly share a block of sixteen bytes: each
// block is compared once for both. The state lives in locals, which the
// compiler need not reload after every byte read.
void LeafReader::ElementDepth::feed(std::string_view text) {
  if (text.empty()) return;
  State state = state_;
  size_t open = open_;
  bool strayClose = strayClose_;
  auto step = [&](size_t i) {
    if (state == State::afterLt) {
      state = entered(text[i]);
    } else if (text[i] == (state == State::text ? '<' : '>')) {
      if (state != State::text) leave(state, i > 0 ? text[i - 1] : last_, open, strayClose);
      state = state == State::text ? State::afterLt : State::text;
    }
  };
  size_t i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= text.size(); i += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
    const auto lts = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8('<'))));
    const auto gts = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8('>'))));
    for (unsigned at = 0; at < 16; ++at) {
      if (state != State::afterLt) {
        const unsigned hits = (state == State::text ? lts : gts) >> at;
        if (hits == 0) break;
        at += static_cast<unsigned>(std::countr_zero(hits));
      }
      step(i + at);
    }
  }
#endif
  for (; i < text.size(); ++i) step(i);
  state_ = state;
  open_ = open;
  strayClose_ = strayClose;
  last_ = text.back();
}

bool LeafReader::endsInsideElement() const { return intake::endsInsideElement(tail_); }

// endsInsideElement reads no further back than the last "<" (a byte 0x3C in
// any encoding), so a chunk that holds one starts the tail afresh there
// instead of copying every byte of the body.
void LeafReader::keepTail(std::string_view chunk) {
  size_t last = chunk.size();
  while (last > 0 && isBlankOrZero(chunk[last - 1])) --last;
  const size_t lt = chunk.substr(0, last).rfind('<');
  if (last >= kTailBytes && (lt == npos || last - lt > kTailBytes)) {
    tail_.assign(chunk.substr(last - kTailBytes, kTailBytes));
  } else if (lt != npos) {
    tail_.assign(chunk.substr(lt, last - lt));
  } else if (last > 0) {
    tail_.append(blanks_);
    tail_.append(chunk.substr(0, last));
    if (tail_.size() > 2 * kTailBytes) tail_.erase(0, tail_.size() - kTailBytes);
  }
  if (last > 0) blanks_.clear();
  blanks_.append(chunk.substr(last));
  if (blanks_.size() > 2 * kTailBytes) blanks_.erase(0, blanks_.size() - kTailBytes);
}

// A byte-order mark decides; without one, UTF-16 shows as a zero byte in most
// units of the first bytes (markup is ASCII).
void LeafReader::decide(bool final) {
  std::string head = std::move(head_);
  head_.clear();
  std::string_view h = head;
  size_t skip = 0;
  if (h.substr(0, 2) == "\xFF\xFE") {
    form_ = Form::utf16le, skip = 2;
  } else if (h.substr(0, 2) == "\xFE\xFF") {
    form_ = Form::utf16be, skip = 2;
  } else if (h.substr(0, 3) == "\xEF\xBB\xBF") {
    form_ = Form::utf8, skip = 3;
  } else {
    size_t pairs = std::min(h.size(), kHeadBytes) / 2, le = 0, be = 0;
    for (size_t k = 0; k < pairs; ++k) {
      le += h[2 * k] != 0 && h[2 * k + 1] == 0;
      be += h[2 * k] == 0 && h[2 * k + 1] != 0;
    }
    form_ = le * 2 > pairs ? Form::utf16le : be * 2 > pairs ? Form::utf16be : Form::utf8;
  }
  decode(h.substr(skip), final);
}

void LeafReader::decode(std::string_view bytes, bool final) {
  if (form_ == Form::utf8) {
    percentStage(mendUtf8(bytes, final, false, raw_.carry, raw_.joined, raw_.out), final);
  } else {
    const std::string_view text = fromUtf16(bytes, final);
    if (!text.empty() || final) percentStage(text, final);
  }
}

// As utf16Text, with a cut unit or an unpaired high surrogate at the end
// waiting for the next chunk. The text is handed on in batches: it is written
// to its own buffer anyway, and the later stages pay for every piece.
std::string_view LeafReader::fromUtf16(std::string_view bytes, bool final) {
  const bool bigEndian = form_ == Form::utf16be;
  std::string_view s = bytes;
  std::string joined;
  if (!utf16Carry_.empty()) {
    joined = std::move(utf16Carry_) + std::string(bytes);
    utf16Carry_.clear();
    s = joined;
  }
  size_t units = s.size() / 2;
  if (!final && units > 0) {
    const uint16_t last = utf16UnitAt(s, 2 * (units - 1), bigEndian);
    if (last >= 0xD800 && last <= 0xDBFF) --units;
  }
  if (!final) utf16Carry_.assign(s.substr(2 * units));
  // The room is kept from chunk to chunk: filling it anew would cost more than the decoding.
  if (utf16Out_.size() < utf16Held_ + 3 * units) utf16Out_.resize(utf16Held_ + 3 * units);
  utf16Held_ += writeUtf16(s.substr(0, 2 * units), bigEndian, utf16Out_.data() + utf16Held_);
  if (!final && utf16Held_ < kBatchBytes) return {};
  const std::string_view text(utf16Out_.data(), utf16Held_);
  utf16Held_ = 0;
  return text;
}

// The text is percent-encoded when "%3C" comes before any "<"; until one of
// them shows, the text waits.
void LeafReader::percentStage(std::string_view text, bool final) {
  if (percent_ == Percent::no) return clean(text, final);
  if (percent_ == Percent::yes) return unpercent(text, final);
  const size_t from = pctHold_.size() >= 2 ? pctHold_.size() - 2 : 0;
  pctHold_.append(text);
  const size_t lt = pctHold_.find('<', from), pc = pctHold_.find("%3C", from);
  if (pc != npos && pc < lt) {
    percent_ = Percent::yes;
  } else if (lt != npos || final) {
    percent_ = Percent::no;
  } else {
    return;
  }
  std::string held = std::move(pctHold_);
  pctHold_.clear();
  percentStage(held, final);
}

// "+" is a blank and "%XX" a byte; a malformed escape stays as it is.
void LeafReader::unpercent(std::string_view text, bool final) {
  std::string joined;
  std::string_view s = text;
  if (!pctHold_.empty()) {
    joined = std::move(pctHold_) + std::string(text);
    pctHold_.clear();
    s = joined;
  }
  pctOut_.clear();
  size_t i = 0;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (c != '%') {
      pctOut_ += c == '+' ? ' ' : c;
      continue;
    }
    if (i + 2 >= s.size() && !final) break;
    if (i + 2 < s.size() && hexDigitValue(s[i + 1]) >= 0 && hexDigitValue(s[i + 2]) >= 0) {
      pctOut_ += static_cast<char>(hexDigitValue(s[i + 1]) << 4 | hexDigitValue(s[i + 2]));
      i += 2;
    } else {
      pctOut_ += '%';
    }
  }
  pctHold_.assign(s.substr(i));
  clean(mendUtf8(pctOut_, final, true, unpercented_.carry, unpercented_.joined, unpercented_.out), final);
}

void LeafReader::clean(std::string_view text, bool final) {
  sink_->decoded(text);
  if (hasDroppedControl(text)) {
    filtered_.clear();
    for (char c : text) {
      if (!isDroppedControl(static_cast<unsigned char>(c))) filtered_ += c;
    }
    text = filtered_;
  }
  unwrapCdata(text, final);
}

// A CDATA section becomes escaped text once its "]]>" arrives; one that never
// closes stays as it is.
void LeafReader::unwrapCdata(std::string_view text, bool final) {
  const bool held = !cdata_.empty();
  if (held) cdata_.append(text);
  std::string_view s = held ? std::string_view(cdata_) : text;
  auto keepFrom = [&](size_t at) {
    if (held) {
      cdata_.erase(0, at);
    } else {
      cdata_.assign(s.substr(at));
    }
  };
  size_t i = 0;
  for (size_t open; (open = findCdata(s, i)) != npos;) {
    const size_t from = open == 0 && held ? std::max(open + kCdataOpen.size(), cdataChecked_) : open + 9;
    const size_t close = s.find("]]>", from);
    if (close == npos) {
      if (final) break;
      emit(s.substr(i, open - i));
      keepFrom(open);
      cdataChecked_ = cdata_.size() >= 2 ? cdata_.size() - 2 : 0;
      return;
    }
    escaped_.assign(s.substr(i, open - i));
    appendEscaped(escaped_, s.substr(open + kCdataOpen.size(), close - open - kCdataOpen.size()));
    emit(escaped_);
    i = close + 3;
  }
  const size_t cut = final ? 0 : cutCdataOpen(s.substr(i));
  emit(s.substr(i, s.size() - i - cut));
  keepFrom(s.size() - cut);
  cdataChecked_ = 0;
}

// Text goes to the scan where it lies. Text held back from an earlier piece
// gets only as much of the new one as settles it, and the rest is read in place.
void LeafReader::emit(std::string_view piece) {
  while (!piece.empty()) {
    if (text_.empty()) {
      text_.assign(piece.substr(scan(piece, false)));
      return;
    }
    // A leaf cut by the piece's end mostly settles within a few bytes of the next.
    const size_t held = text_.size(), take = std::min(piece.size(), std::max<size_t>(kSettleBytes, held));
    text_.append(piece.substr(0, take));
    const size_t done = scan(text_, false);
    if (done >= held && take < piece.size()) {
      text_.clear();
      piece.remove_prefix(done - held);
      continue;
    }
    text_.erase(0, done);
    piece.remove_prefix(take);
  }
}

// The element count reads the scanned text once, in order: the text before a
// leaf as it comes, and the leaf [p, to) itself, when read from outside any
// tag, at once as an element opened and closed (or a stray close after "/>").
// Text the scan found no "<" in, from `from` to p, changes nothing outside a
// tag. Most of a data body is leaves and blanks, read only by the scan.
void LeafReader::countElements(std::string_view t, size_t from, size_t p, size_t gt, size_t to) {
  if (depthAt_ <= p) {
    if (depthAt_ < from || !depth_.outsideTags()) depth_.feed(t.substr(depthAt_, p - depthAt_));
    depthAt_ = p;
    if (depth_.passLeaf(t[gt - 1])) {
      depthAt_ = to;
      return;
    }
  }
  if (depthAt_ < to) {
    depth_.feed(t.substr(depthAt_, to - depthAt_));
    depthAt_ = to;
  }
}

// Data bodies repeat their tags in one order, so the name that followed the
// previous leaf's last time is tried before the table.
const TagInfo* LeafReader::entryOf(std::string_view name) {
  Guess& guess = guesses_[guessAfter_];
  const TagInfo* info;
  if (name.size() == guess.length && sameBytes(name, std::string_view(guess.name.data(), guess.length))) {
    info = guess.info;
  } else {
    info = resolveName(name);
    if (name.size() <= guess.name.size()) {
      std::memcpy(guess.name.data(), name.data(), name.size());
      guess.length = name.size();
      guess.info = info;
    }
  }
  const bool column = info && info->ds >= 0;
  guessAfter_ = column ? (static_cast<size_t>(info->ds) * 32 + static_cast<size_t>(info->col)) % kGuesses : 0;
  return info;
}

// The leaf pattern of the oracle's scanner, run over the text as it grows: where a
// match can be told only by text still to come, the scan stops there. Returns
// how much of the text is done with.
size_t LeafReader::scan(std::string_view t, bool final) {
  const size_t n = t.size();
  size_t keep = n;
  auto pending = [&](size_t p) {
    keep = p;
    pos_ = p;
  };
  for (;;) {
    const size_t searchedFrom = pos_;
    const size_t p = findByte(t, '<', searchedFrom);
    if (p == npos) break;
    pos_ = p + 1;
    if (p + 1 >= n) {
      if (!final) pending(p);
      break;
    }
    if (!isNameStart(static_cast<unsigned char>(t[p + 1]))) continue;
    const size_t e = nameEnd(t, p + 1);
    if (e >= n) {
      if (!final) pending(p);
      break;
    }
    size_t gt = e;
    if (isSpace(t[e])) {
      gt = gt_.find(t, e + 1);
    } else if (t[e] != '>') {
      pos_ = e;
      continue;
    }
    const size_t q = gt == npos ? npos : lt_.find(t, gt + 1);
    if (q == npos) {  // no later leaf can close either
      if (!final) pending(p);
      break;
    }
    // the closing tag "</name\s*>" at q
    size_t c = q + 2;
    if (q + 1 < n && t[q + 1] != '/') continue;
    if (c < n && !isNameStart(static_cast<unsigned char>(t[c]))) continue;
    const size_t closeName = c < n ? nameEnd(t, c) : n;
    size_t end = closeName;
    while (end < n && isSpace(t[end])) ++end;
    if (end >= n) {
      if (final) continue;
      pending(p);
      break;
    }
    if (t[end] != '>') continue;
    pos_ = end + 1;
    countElements(t, searchedFrom, p, gt, end + 1);
    std::string_view name = t.substr(p + 1, e - p - 1);
    const std::string_view close = t.substr(c, closeName - c);
    if (!sameBytes(name, close) && !equalFoldAscii(name, close)) continue;
    sink_->take(name, entryOf(name), t.substr(gt + 1, q - gt - 1));
  }
  if (final) keep = n;
  depth_.feed(t.substr(depthAt_));
  depthAt_ = n - keep;
  pos_ -= std::min(pos_, keep);
  gt_.shift(keep);
  lt_.shift(keep);
  return keep;
}

}  // namespace hisabot::intake
