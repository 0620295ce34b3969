// Writing request bodies in Tally's XML layout and encodings; reading reply envelopes.
#include "tools/standin/tally_xml.h"

#include "bridge/utf8.h"

namespace standin {
namespace {

const std::map<std::string, std::string>& collectionDatasets() {
  static const std::map<std::string, std::string> table{
      {"AIBGROUPS", "groups"},       {"AIBLEDGERS", "ledgers"},       {"AIBSTOCKITEMS", "stock"},
      {"AIBVCHENTRIES", "vouchers"}, {"AIBINVENTRIES", "inventory"}, {"AIBBILLS", "bills"},
  };
  return table;
}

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

class Writer {
 public:
  explicit Writer(const BodyStyle& style) : style_(style) {}

  void open(std::string_view name) {
    newline();
    out_ += '<';
    out_ += name;
    out_ += '>';
    ++depth_;
  }
  void close(std::string_view name) {
    --depth_;
    newline();
    out_ += "</";
    out_ += name;
    out_ += '>';
  }
  void leaf(std::string_view name, std::string_view value) {
    newline();
    out_ += '<';
    out_ += name;
    out_ += '>';
    appendEscaped(out_, value);
    out_ += "</";
    out_ += name;
    out_ += '>';
  }
  std::string finish() {
    if (style_.indent) out_ += "\r\n";
    return std::move(out_);
  }

 private:
  void newline() {
    if (!style_.indent || out_.empty()) return;
    out_ += "\r\n";
    out_.append(static_cast<size_t>(depth_), '\t');
  }
  const BodyStyle& style_;
  std::string out_;
  int depth_ = 0;
};

std::string elementName(const ExportField& f) { return f.tag.empty() ? tdlKey(f.name) : f.tag; }

// AIB GName -> GNAME: the dataset tag an export field stands for.
std::string rowTag(const ExportField& f) {
  std::string_view name = f.name;
  if (name.size() > 4 && tdlKey(name.substr(0, 4)) == "AIB") name.remove_prefix(4);
  return tdlKey(name);
}

Err writeOnce(Writer& w, const ExportLine& line, const AddonDefs& defs, const TallyVars& vars) {
  if (!line.tag.empty()) w.open(line.tag);
  for (const auto& f : line.fields) {
    auto v = evalTdl(f.setAs, vars, defs);
    if (!v.ok()) return wrapErr(f.name + ": ", v.err);
    w.leaf(elementName(f), v.val);
  }
  if (!line.tag.empty()) w.close(line.tag);
  return {};
}

Err writeRepeated(Writer& w, const ExportLine& line, const datasetRows* all) {
  std::string name = datasetOfCollection(line.repeatOver);
  if (name.empty()) return errorf("the stand-in has no objects for the collection " + line.repeatOver);
  if (!all) return {};
  auto it = all->find(name);
  if (it == all->end()) return {};
  const Rows& rows = it->second;
  std::vector<std::pair<std::string, std::string>> fields;  // element name, row tag
  for (const auto& f : line.fields) fields.emplace_back(elementName(f), rowTag(f));
  for (size_t i = 0; i < rows.size(); ++i) {
    if (!line.tag.empty()) w.open(line.tag);
    for (const auto& [element, tag] : fields) w.leaf(element, rows[i][tag]);
    if (!line.tag.empty()) w.close(line.tag);
  }
  return {};
}

std::string utf16le(std::string_view utf8, bool bom) {
  std::string out;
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
      out += s[i++];
      continue;
    }
    i = semi + 1;
  }
  return out;
}

}  // namespace

std::string datasetOfCollection(const std::string& collection) {
  auto it = collectionDatasets().find(tdlKey(collection));
  return it == collectionDatasets().end() ? "" : it->second;
}

Res<std::string> exportBody(const Exchange& ex, const AddonDefs& defs, const ExportSource& src,
                            const BodyStyle& style) {
  Writer w(style);
  w.open("ENVELOPE");
  for (const auto& line : ex.lines) {
    Err e = line.repeatOver.empty() ? writeOnce(w, line, defs, src.vars) : writeRepeated(w, line, src.rows);
    if (!e.ok()) return {{}, wrapErr(ex.report + ": ", e)};
  }
  w.close("ENVELOPE");
  std::string text = w.finish();
  if (style.declaration) {
    text = std::string("<?xml version=\"1.0\" encoding=\"") + (style.utf16 ? "UTF-16" : "UTF-8") + "\"?>" +
           (style.indent ? "\r\n" : "") + text;
  }
  if (style.utf16) return {utf16le(text, style.bom), {}};
  if (style.bom) text.insert(0, "\xEF\xBB\xBF");
  return {std::move(text), {}};
}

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
      i = endTag + name.size() + 3;
    }
    out.push_back(std::move(r));
    pos = end + close.size();
  }
  return out;
}

}  // namespace standin
