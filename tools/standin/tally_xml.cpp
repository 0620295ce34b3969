// Writing request bodies in Tally's XML layout and encodings; reading reply envelopes.
#include "tools/standin/tally_xml.h"

#include "base/utf8.h"
#include "tools/standin/tdl_program.h"

namespace hisabot::standin {
namespace {

// Escapes the five XML special characters one byte at a time and copies every other byte
// unchanged. A value exactly equal to "Primary" is written as the marked name instead, so such a
// text can never come out plain.
void appendEscaped(std::string& out, std::string_view value) {
  // Tally writes its predefined names (the parent of a primary group) with a U+0004 mark.
  if (value == "Primary") {
    out += "&#4; Primary";
    return;
  }
  for (char c : value) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
}

// Decodes each UTF-8 rune and writes its UTF-16 code units low byte first. A code point at or
// above 0x10000 becomes a surrogate pair: for U+1F600, 0x1F600 - 0x10000 = 0xF600, so the high
// unit is 0xD800 + 0x3D = 0xD83D and the low unit is 0xDC00 + 0x200 = 0xDE00.
std::string utf16le(std::string_view utf8, bool bom) {
  std::string out;
  // One input byte gives at most two output bytes, because a four-byte rune also gives four bytes.
  // The extra two bytes leave room for the mark.
  out.reserve(utf8.size() * 2 + 2);
  if (bom) out += "\xFF\xFE";
  auto unit = [&](char32_t u) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>((u >> 8) & 0xFF);
  };
  for (size_t pos = 0; pos < utf8.size();) {
    Rune r = decodeRune(utf8, pos);
    pos += r.width;
    if (r.cp < 0x10000) {
      unit(r.cp);
    } else {
      unit(0xD800 + ((r.cp - 0x10000) >> 10));
      unit(0xDC00 + ((r.cp - 0x10000) & 0x3FF));
    }
  }
  return out;
}

// Turns the five named entities and decimal character references back into text. Any other '&',
// such as a hexadecimal reference or one with no ';', is copied as it stands.
std::string unescapeReply(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    if (s[i] != '&') {
      out += s[i++];
      continue;
    }
    size_t semi = s.find(';', i);
    std::string_view ent = semi == std::string_view::npos ? "" : s.substr(i + 1, semi - i - 1);
    static const std::map<std::string_view, char> named{
        {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
    if (auto it = named.find(ent); it != named.end()) {
      out += it->second;
    } else if (ent.size() > 1 && ent[0] == '#' && ent.find_first_not_of("0123456789", 1) == std::string_view::npos) {
      appendUtf8(out, static_cast<char32_t>(std::stoul(std::string(ent.substr(1)))));
    } else {
      // Copies only the '&' and scans on from the next character, so the rest of an unknown entity
      // is read as ordinary text.
      out += s[i++];
      continue;
    }
    i = semi + 1;
  }
  return out;
}

}  // namespace

// The depth is raised after the tag is written, so the children are indented one tab deeper than
// this element.
void XmlOut::open(std::string_view name) {
  newline();
  out_ += '<';
  out_ += name;
  out_ += '>';
  ++depth_;
}

// The depth is lowered before the newline, so the closing tag lines up with its opening tag.
void XmlOut::close(std::string_view name) {
  --depth_;
  newline();
  out_ += "</";
  out_ += name;
  out_ += '>';
}

void XmlOut::leaf(std::string_view name, std::string_view value) {
  newline();
  out_ += '<';
  out_ += name;
  out_ += '>';
  appendEscaped(out_, value);
  out_ += "</";
  out_ += name;
  out_ += '>';
}

// Adds no line break before the very first tag, so an indented body does not start with CRLF.
void XmlOut::newline() {
  if (!style_.indent || out_.empty()) return;
  out_ += "\r\n";
  out_.append(static_cast<size_t>(depth_), '\t');
}

// Moves the text out, which leaves this writer empty. The declaration is added before encoding, so
// under UTF-16 it is encoded too. Its encoding name follows the style.
std::string XmlOut::finish() {
  std::string text = std::move(out_);
  if (style_.indent) text += "\r\n";
  if (style_.declaration) {
    text = std::string("<?xml version=\"1.0\" encoding=\"") + (style_.utf16 ? "UTF-16" : "UTF-8") + "\"?>" +
           (style_.indent ? "\r\n" : "") + text;
  }
  if (style_.utf16) return utf16le(text, style_.bom);
  if (style_.bom) text.insert(0, "\xEF\xBB\xBF");
  return text;
}

// Scans from the first ENVELOPE. Each record runs from its opening tag to the next closing tag of
// the same name. Each child's name is read up to the next '>', and its text runs up to its own
// closing tag. A child with no matching closing tag ends the reading of that record's fields, and
// a record with no closing tag ends the scan.
std::vector<Record> replyRecords(std::string_view reply, std::string_view record) {
  std::vector<Record> out;
  size_t root = reply.find("<ENVELOPE>");
  if (root == std::string_view::npos) return out;
  std::string open = "<" + std::string(record) + ">";
  std::string close = "</" + std::string(record) + ">";
  for (size_t pos = reply.find(open, root); pos != std::string_view::npos; pos = reply.find(open, pos)) {
    size_t end = reply.find(close, pos);
    if (end == std::string_view::npos) break;
    Record r;
    std::string_view body = reply.substr(pos + open.size(), end - pos - open.size());
    for (size_t i = body.find('<'); i != std::string_view::npos; i = body.find('<', i)) {
      size_t gt = body.find('>', i);
      if (gt == std::string_view::npos) break;
      std::string name(body.substr(i + 1, gt - i - 1));
      size_t endTag = body.find("</" + name + ">", gt);
      if (endTag == std::string_view::npos) break;
      r[tdlKey(name)] = unescapeReply(body.substr(gt + 1, endTag - gt - 1));
      // The 3 counts the "</" and ">" that wrap the name in the closing tag.
      i = endTag + name.size() + 3;
    }
    out.push_back(std::move(r));
    pos = end + close.size();
  }
  return out;
}

}  // namespace hisabot::standin
