// Reading the add-on's TDL: definitions, their attributes, and the request reports they make up.
#include "tools/standin/addon_defs.h"

#include "intake/text_util.h"

namespace standin {
namespace {

std::vector<std::string> splitCommas(std::string_view text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) comma = text.size();
    auto part = trimSpace(text.substr(start, comma - start));
    if (!part.empty()) out.emplace_back(part);
    start = comma + 1;
  }
  return out;
}

std::string unquote(std::string_view s) {
  s = trimSpace(s);
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') return std::string(s.substr(1, s.size() - 2));
  return std::string(s);
}

}  // namespace

std::string tdlKey(std::string_view name) {
  std::string out;
  for (char c : upperAscii(name)) {
    if (c != ' ') out += c;
  }
  return out;
}

std::vector<std::string> splitColons(std::string_view text) {
  std::vector<std::string> out;
  std::string part;
  bool quoted = false;
  for (char c : text) {
    if (c == '"') quoted = !quoted;
    if (c == ':' && !quoted) {
      out.emplace_back(trimSpace(part));
      part.clear();
    } else {
      part += c;
    }
  }
  out.emplace_back(trimSpace(part));
  return out;
}

Res<AddonDefs> AddonDefs::read(std::string_view tdl) {
  AddonDefs d;
  Attributes* current = nullptr;
  bool inFormulas = false;
  size_t pos = 0;
  while (pos < tdl.size()) {
    size_t end = tdl.find('\n', pos);
    if (end == std::string_view::npos) end = tdl.size();
    std::string_view raw = tdl.substr(pos, end - pos);
    pos = end + 1;
    std::string_view text = trimSpace(raw);
    if (text.empty() || text.front() == ';') continue;
    if (raw.front() == '[') {
      size_t colon = text.find(':');
      size_t close = text.rfind(']');
      if (colon == std::string_view::npos || close == std::string_view::npos || close < colon) {
        current = nullptr;
        continue;
      }
      std::string kind = tdlKey(text.substr(1, colon - 1));
      std::string name = tdlKey(text.substr(colon + 1, close - colon - 1));
      inFormulas = kind == "SYSTEM" && name == "FORMULA";
      current = &d.defs_[kind + ":" + name];
      continue;
    }
    size_t colon = text.find(':');
    if (!current || colon == std::string_view::npos) continue;
    std::string attr(trimSpace(text.substr(0, colon)));
    std::string value(trimSpace(text.substr(colon + 1)));
    if (inFormulas) d.formulas_[tdlKey(attr)] = value;
    current->emplace_back(tdlKey(attr), value);
  }
  return {std::move(d), {}};
}

const AddonDefs::Attributes* AddonDefs::find(const std::string& kind, const std::string& name) const {
  auto it = defs_.find(tdlKey(kind) + ":" + tdlKey(name));
  return it == defs_.end() ? nullptr : &it->second;
}

std::vector<std::string> AddonDefs::all(const std::string& kind, const std::string& name,
                                        const std::string& attr) const {
  std::vector<std::string> out;
  if (const Attributes* attrs = find(kind, name)) {
    for (const auto& [a, v] : *attrs) {
      if (a == tdlKey(attr)) out.push_back(v);
    }
  }
  return out;
}

std::string AddonDefs::first(const std::string& kind, const std::string& name, const std::string& attr) const {
  auto values = all(kind, name, attr);
  return values.empty() ? "" : values.front();
}

std::string AddonDefs::formula(const std::string& name) const {
  auto it = formulas_.find(tdlKey(name));
  return it == formulas_.end() ? "" : it->second;
}

Res<ExportLine> AddonDefs::line(const std::string& name, const std::string& repeatOver) const {
  if (!find("Line", name)) return {{}, errorf("line " + name + " is not defined")};
  ExportLine out{name, unquote(first("Line", name, "XML Tag")), repeatOver, {}};
  std::vector<std::string> names;
  for (const auto& attr : {"Fields", "Field"}) {
    for (const auto& list : all("Line", name, attr)) {
      for (auto& f : splitCommas(list)) names.push_back(std::move(f));
    }
  }
  for (const auto& f : names) {
    if (!find("Field", f)) return {{}, errorf("field " + f + " of line " + name + " is not defined")};
    out.fields.push_back({f, unquote(first("Field", f, "XML Tag")), first("Field", f, "Set As")});
  }
  return {std::move(out), {}};
}

Res<Exchange> AddonDefs::exchange(const std::string& collection) const {
  if (!find("Collection", collection)) return {{}, errorf("collection " + collection + " is not defined")};
  auto request = splitColons(first("Collection", collection, "Remote Request"));
  auto path = splitColons(first("Collection", collection, "XML Object Path"));
  Exchange ex{request.front(), first("Collection", collection, "Remote URL"), path.front(), {}};
  if (ex.report.empty() || ex.urlFormula.empty() || ex.record.empty()) {
    return {{}, errorf("collection " + collection + " lacks its remote request, URL or object path")};
  }
  std::string form = first("Report", ex.report, "Form");
  if (form.empty()) return {{}, errorf("report " + ex.report + " has no form")};
  std::vector<std::string> parts;
  for (const auto& attr : {"Parts", "Part"}) {
    for (const auto& list : all("Form", form, attr)) {
      for (auto& p : splitCommas(list)) parts.push_back(std::move(p));
    }
  }
  for (const auto& part : parts) {
    auto repeat = splitColons(first("Part", part, "Repeat"));
    for (const auto& list : all("Part", part, "Line")) {
      for (const auto& name : splitCommas(list)) {
        bool repeated = repeat.size() == 2 && tdlKey(repeat[0]) == tdlKey(name);
        auto l = line(name, repeated ? repeat[1] : "");
        if (!l.ok()) return {{}, l.err};
        ex.lines.push_back(std::move(l.val));
      }
    }
  }
  if (ex.lines.empty()) return {{}, errorf("report " + ex.report + " has no lines")};
  return {std::move(ex), {}};
}

}  // namespace standin
