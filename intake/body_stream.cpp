// The streaming body decoder: encoding, percent escapes, controls, CDATA and
// leaves, each stage carrying what a chunk's end cut across to the next chunk.
#include "intake/body_stream.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "base/text.h"
#include "base/utf8.h"
#include "intake/body.h"

namespace hisabot::intake {

namespace {

constexpr size_t npos = std::string_view::npos;
constexpr std::string_view kCdataOpen = "<![CDATA[";
// endsInsideElement reads the last tag; no tag of a data body comes near this.
constexpr size_t kTailBytes = 64 * 1024;
// Bytes searched in place before findByte calls memchr.
constexpr size_t kNearBytes = 64;
// The bytes that decide the encoding.
constexpr size_t kHeadBytes = 16;
// Text a held leaf gets from the next piece at first, doubled while it stays unsettled.
constexpr size_t kSettleBytes = 256;
// Rows reserved per announced byte: a voucher entry takes about 500 bytes of
// an indented body; a wrong guess costs a regrowth, not a fault.
constexpr size_t kBytesPerRowGuess = 256;

bool isNameStart(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool isNameChar(unsigned char c) { return isNameStart(c) || (c >= '0' && c <= '9') || c == '.' || c == '-'; }
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool isBlankOrZero(char c) { return c == 0 || isSpace(c); }

size_t nameEnd(std::string_view t, size_t start) {
  size_t i = start + 1;
  while (i < t.size() && isNameChar(static_cast<unsigned char>(t[i]))) ++i;
  return i;
}

// The next markup byte is mostly a few bytes away, nearer than a call to
// memchr pays off: the first bytes are searched eight at a time in place.
size_t findByte(std::string_view t, char c, size_t from) {
  if (from >= t.size()) return npos;
  if constexpr (std::endian::native == std::endian::little) {
    constexpr uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    const uint64_t pattern = ones * static_cast<unsigned char>(c);
    const size_t near = std::min(t.size(), from + kNearBytes);
    for (; from + 8 <= near; from += 8) {
      uint64_t w;
      std::memcpy(&w, t.data() + from, 8);
      w ^= pattern;
      // the lowest flagged byte is the first zero byte of w; later flags may be false
      const uint64_t zero = (w - ones) & ~w & highs;
      if (zero) return from + static_cast<size_t>(std::countr_zero(zero)) / 8;
    }
  }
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

void LeafReader::ElementDepth::feed(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    if (state_ == State::text) {
      const size_t lt = findByte(text, '<', i);
      if (lt == npos) return;
      state_ = State::afterLt;
      i = lt + 1;
      continue;
    }
    if (state_ == State::afterLt) {
      const char c = text[i];
      state_ = c == '/' ? State::closeTag
               : c == '?' || c == '!' ? State::markup
               : isNameStart(static_cast<unsigned char>(c)) ? State::openTag
                                                             : State::text;  // a stray "<" in text, as the leaf scan reads it
      last_ = c;
      ++i;
      continue;
    }
    const size_t gt = findByte(text, '>', i);
    if (gt == npos) {
      last_ = text.back();
      return;
    }
    const char beforeGt = gt > i ? text[gt - 1] : last_;
    if (state_ == State::openTag && beforeGt != '/') ++open_;
    if (state_ == State::closeTag) {
      if (open_ == 0) strayClose_ = true;
      else --open_;
    }
    state_ = State::text;
    i = gt + 1;
  }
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
    percentStage(fromUtf16(bytes, final), final);
  }
}

// As utf16Text, with a cut unit or an unpaired high surrogate at the end
// waiting for the next chunk.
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
  utf16Out_.clear();
  appendUtf16(utf16Out_, s.substr(0, 2 * units), bigEndian);
  return utf16Out_;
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
  depth_.feed(piece);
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

// Data bodies repeat their tags in one order, so the name that followed the
// previous leaf's last time is tried before the table.
const TagInfo* LeafReader::entryOf(std::string_view name) {
  Guess& guess = guesses_[guessAfter_];
  const TagInfo* info;
  if (name.size() == guess.length && std::memcmp(name.data(), guess.name.data(), name.size()) == 0) {
    info = guess.info;
  } else {
    info = resolveName(name);
    if (name.size() <= guess.name.size()) {
      std::memcpy(guess.name.data(), name.data(), name.size());
      guess.length = name.size();
      guess.info = info;
    }
  }
  guessAfter_ = info && info->ds >= 0 ? (static_cast<size_t>(info->ds) * 32 + static_cast<size_t>(info->col)) % kGuesses : 0;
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
    const size_t p = findByte(t, '<', pos_);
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
    std::string_view name = t.substr(p + 1, e - p - 1);
    const std::string_view close = t.substr(c, closeName - c);
    const bool same = name.size() == close.size() && std::memcmp(name.data(), close.data(), name.size()) == 0;
    if (!same && !equalFoldAscii(name, close)) continue;
    sink_->take(name, entryOf(name), t.substr(gt + 1, q - gt - 1));
  }
  if (final) keep = n;
  pos_ -= std::min(pos_, keep);
  gt_.shift(keep);
  lt_.shift(keep);
  return keep;
}

}  // namespace hisabot::intake
