// Loading the add-on: definitions, alterations, system blocks, function actions and the checks made before anything runs.
#include "tools/standin/tdl_program.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <set>

#include "base/text.h"

namespace hisabot::standin {
namespace {

// Trims blanks, then removes one pair of surrounding double quotes; quotes inside the text stay.
std::string unquoted(std::string_view s) {
  s = trimSpace(s);
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') return std::string(s.substr(1, s.size() - 2));
  return std::string(s);
}

// The text before the first colon outside quotes, and the rest after it.
std::pair<std::string, std::string> headAndRest(std::string_view text) {
  // Quotes toggle on each '"', so "Set As : $$x" gives head "Set As" and rest "$$x", while a colon
  // inside quotes never splits; with no colon the rest is "".
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '"') quoted = !quoted;
    if (text[i] == ':' && !quoted) {
      return {std::string(trimSpace(text.substr(0, i))), std::string(trimSpace(text.substr(i + 1)))};
    }
  }
  return {std::string(trimSpace(text)), ""};
}

// Comments run from ";;" outside quotes to the end of the line.
std::string_view withoutComment(std::string_view line) {
  bool quoted = false;
  // Stopping at size - 1 keeps line[i + 1] in range; a ";;" inside quotes is kept as text.
  for (size_t i = 0; i + 1 < line.size(); ++i) {
    if (line[i] == '"') quoted = !quoted;
    if (!quoted && line[i] == ';' && line[i + 1] == ';') return line.substr(0, i);
  }
  return line;
}

// Attribute keys here are in tdlKey form; compile faults on any collection or report attribute
// outside these sets instead of ignoring it.
const std::set<std::string> kCollectionAttrs{"TYPE", "SOURCECOLLECTION", "WALK", "COMPUTE", "FILTER", "FETCH",
                                             "REMOTEURL", "REMOTEREQUEST", "XMLOBJECTPATH", "CLIENTONLY",
                                             "TITLE", "FORMAT", "LISTNAME", "LIST"};
const std::set<std::string> kReportAttrs{"FORM", "TITLE", "VARIABLE", "SET"};
const std::set<std::string> kFunctionAttrs{"PARAMETER", "VARIABLE", "RETURNS"};
// Action verbs in tdlKey form, so "Walk Collection" must be matched as WALKCOLLECTION.
const std::set<std::string> kVerbs{"SET", "IF", "ELSE", "ENDIF", "WHILE", "ENDWHILE", "WALKCOLLECTION", "ENDWALK",
                                   "RETURN", "CALL", "MSGBOX", "DISPLAY", "CREATE", "MODIFYVARIABLES", "LOG", "STARTPROGRESS",
                                   "SHOWPROGRESS", "ENDPROGRESS"};

// Converts a variable's default text by its declared Type; any other or empty Type keeps text, so
// Type Number with "12.5" gives 12.5, Logical "yes" gives true, and an unreadable date gives a
// date built from "".
Value startValue(const std::string& type, const std::string& text) {
  std::string t = tdlKey(type);
  std::string v = unquoted(text);
  if (t == "LOGICAL") return Value::ofLogical(equalFoldAscii(v, "Yes"));
  if (t == "NUMBER") return Value::ofNumber(std::atof(v.c_str()));
  if (t == "DATE") return Value::ofDate(dateFromTally(v));
  return Value::ofText(v);
}

}  // namespace

// Upper-cases and removes spaces and tabs only, so "Remote URL" and "remoteurl" both become
// REMOTEURL.
std::string tdlKey(std::string_view name) {
  std::string out;
  for (char c : upperAscii(name)) {
    if (c != ' ' && c != '\t') out += c;
  }
  return out;
}

// Colons inside quotes or parentheses stay in their part, and each part is trimmed; "A : (x:y)"
// gives "A" and "(x:y)". At least one part is always returned, even for empty text.
std::vector<std::string> splitColons(std::string_view text) {
  std::vector<std::string> out;
  std::string part;
  bool quoted = false;
  int depth = 0;
  for (char c : text) {
    if (c == '"') quoted = !quoted;
    if (!quoted && c == '(') ++depth;
    if (!quoted && c == ')') --depth;
    if (c == ':' && !quoted && depth == 0) {
      out.emplace_back(trimSpace(part));
      part.clear();
    } else {
      part += c;
    }
  }
  out.emplace_back(trimSpace(part));
  return out;
}

// Unlike splitColons, ignores quotes and drops empty parts: "A, ,B," gives A and B. The <=
// condition reads the part after the last comma, and start then passes the end.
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

std::string Def::where(int atLine) const {
  return "[" + kind + ": " + name + "] (line " + std::to_string(atLine ? atLine : line) + ")";
}

std::vector<const Attr*> Def::all(std::string_view key) const {
  std::vector<const Attr*> out;
  for (const auto& a : attrs) {
    if (a.key == key) out.push_back(&a);
  }
  return out;
}

const Attr* Def::first(std::string_view key) const {
  for (const auto& a : attrs) {
    if (a.key == key) return &a;
  }
  return nullptr;
}

// read must finish before compile, since compile resolves references across all definitions; a
// fault from either becomes the returned error and no partial program escapes.
Res<Program> Program::load(std::string_view text) {
  Program p;
  try {
    p.read(text);
    p.compile();
  } catch (const TdlFault& f) {
    return errorf(f.msg);
  }
  return p;
}

void Program::read(std::string_view text) {
  Def* current = nullptr;
  std::string block;  // FORMULA or VARIABLE inside a [System: …] block
  int lineNo = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    // Comments are cut before trimming, so a line holding only a comment is skipped as empty.
    std::string_view raw = withoutComment(text.substr(pos, end - pos));
    pos = end + 1;
    // lineNo counts every physical line, blank ones included, so reported numbers match the source
    // text.
    ++lineNo;
    std::string_view line = trimSpace(raw);
    if (line.empty()) continue;
    if (line.front() == '[') {
      size_t colon = line.find(':');
      // A header needs a colon and a closing bracket; the kind is taken between '[' and the first
      // colon, the name between it and the final ']'.
      if (colon == std::string_view::npos || line.back() != ']') fault("line " + std::to_string(lineNo) + ": a broken definition header");
      std::string kind(trimSpace(line.substr(1, colon - 1)));
      std::string name(trimSpace(line.substr(colon + 1, line.size() - colon - 2)));
      char mark = kind.empty() ? ' ' : kind.front();
      // The mark is stripped from the kind; only '#' and '*' change how an existing definition is
      // handled below.
      if (mark == '#' || mark == '*' || mark == '!') kind = std::string(trimSpace(kind.substr(1)));
      block.clear();
      // Each header ends any System block and any current definition, so following lines attach to
      // the new one.
      current = nullptr;
      if (tdlKey(kind) == "SYSTEM") {
        block = tdlKey(name);
        if (block != "FORMULA" && block != "VARIABLE") fault("line " + std::to_string(lineNo) + ": the stand-in cannot execute [System: " + name + "]");
        continue;
      }
      // Keys are "KIND:NAME" in tdlKey form, so [Field: My Name] and [field:MYNAME] are the same
      // definition.
      std::string key = tdlKey(kind) + ":" + tdlKey(name);
      auto it = defs_.find(key);
      // '#' on an existing key appends attributes to it, on an unknown one files it under a '#'
      // key that compile and makeRecords skip; an unmarked or '!' header for an existing key
      // faults, while '*' replaces it.
      if (mark == '#' && it == defs_.end()) {
        // An alteration of one of Tally's own definitions: the stand-in has no such definition to alter.
        key = "#" + key;
      } else if (mark != '#' && mark != '*' && it != defs_.end()) {
        fault(it->second.where() + ": defined again at line " + std::to_string(lineNo));
      }
      Def& d = defs_[key];
      // An empty name means the entry was just created; '*' resets it and discards attributes read
      // earlier.
      if (mark == '*' || d.name.empty()) d = Def{kind, name, lineNo, {}};
      current = &d;
      continue;
    }
    // In a System block the head is a formula or variable name; elsewhere it is the attribute key.
    auto [head, rest] = headAndRest(line);
    if (block == "FORMULA") {
      // A formula name repeated in any System block faults; a parse error is rethrown with the
      // formula's location.
      if (formulas_.count(tdlKey(head))) fault("line " + std::to_string(lineNo) + ": formula " + head + " defined twice");
      try {
        formulas_[tdlKey(head)] = {parseExpr(rest), lineNo};
      } catch (const TdlFault& f) {
        fault("[System: Formula] " + head + " (line " + std::to_string(lineNo) + "): " + f.msg);
      }
    } else if (block == "VARIABLE") {
      // The default is kept as raw text until compile converts it by Type; a later line for the
      // same name overwrites it.
      variables_[tdlKey(head)].start = Value::ofText(rest);
      variables_[tdlKey(head)].line = lineNo;
    } else if (current) {
      // Keys are stored in tdlKey form and values as raw text, for Def::first and Def::all to
      // match.
      current->attrs.push_back({tdlKey(head), rest, lineNo});
    } else {
      fault("line " + std::to_string(lineNo) + ": an attribute outside any definition");
    }
  }
}

const Def* Program::find(std::string_view kind, std::string_view name) const {
  auto it = defs_.find(tdlKey(kind) + ":" + tdlKey(name));
  return it == defs_.end() ? nullptr : &it->second;
}

// The fault names the referring definition and line, so a broken reference points at where it was
// made.
const Def& Program::need(std::string_view kind, std::string_view name, const Def& from, int line) const {
  const Def* d = find(kind, name);
  if (!d) fault(from.where(line) + ": " + std::string(kind) + " " + std::string(name) + " is not defined");
  return *d;
}

const Formula* Program::formula(const std::string& key) const {
  auto it = formulas_.find(key);
  return it == formulas_.end() ? nullptr : &it->second;
}

// at() throws std::out_of_range for an attribute whose expression compile did not parse.
const Node& Program::expr(const Attr& a) const { return *exprs_.at(&a); }

void Program::compile() {
  // Every parsed expression is kept with its location so that @@ references can be checked after
  // all formulas are known.
  std::vector<std::pair<NodePtr, std::string>> refs;  // each expression with where it stands
  // Trees are keyed by the attribute's address; a parse error is reported with the definition and
  // attribute line.
  auto parse = [&](const Def& d, const Attr& a, std::string_view text) {
    try {
      exprs_[&a] = parseExpr(text);
    } catch (const TdlFault& f) {
      fault(d.where(a.line) + ": " + f.msg);
    }
    refs.push_back({exprs_[&a], d.where(a.line)});
  };
  for (auto& [key, d] : defs_) {
    // Alterations with nothing to alter are neither checked nor recorded.
    if (key.front() == '#') continue;
    std::string kind = tdlKey(d.kind);
    if (kind == "VARIABLE") {
      // A [Variable:] definition supplies the Type; its default may come from a [System: Variable]
      // block.
      VarDef& v = variables_[tdlKey(d.name)];
      if (const Attr* t = d.first("TYPE")) v.type = t->value;
      v.line = d.line;
    } else if (kind == "FIELD") {
      for (const auto& a : d.attrs) {
        if (a.key == "SETAS" || a.key == "INVISIBLE") parse(d, a, a.value);
        if (a.key == "TABLE") need("Collection", splitColons(a.value)[0], d, a.line);
      }
    } else if (kind == "LINE") {
      for (const auto& a : d.attrs) {
        if (a.key == "INVISIBLE") parse(d, a, a.value);
        if (a.key == "FIELDS" || a.key == "FIELD") {
          for (const auto& f : splitCommas(a.value)) need("Field", f, d, a.line);
        }
      }
    } else if (kind == "PART") {
      for (const auto& a : d.attrs) {
        if (a.key == "LINES" || a.key == "LINE") {
          for (const auto& l : splitCommas(a.value)) need("Line", l, d, a.line);
        }
        if (a.key == "REPEAT") {
          // Repeat must be "Line : Collection"; only the collection must exist here, the line is
          // looked up leniently in recordPart.
          auto r = splitColons(a.value);
          if (r.size() != 2) fault(d.where(a.line) + ": Repeat needs a line and a collection");
          need("Collection", r[1], d, a.line);
        }
      }
    } else if (kind == "FORM") {
      for (const auto& a : d.attrs) {
        if (a.key == "PARTS" || a.key == "PART") {
          for (const auto& p : splitCommas(a.value)) need("Part", p, d, a.line);
        }
      }
    } else if (kind == "REPORT") {
      for (const auto& a : d.attrs) {
        if (!kReportAttrs.count(a.key)) fault(d.where(a.line) + ": the stand-in cannot execute the report attribute " + a.key);
        if (a.key == "FORM") need("Form", a.value, d, a.line);
        // Set is "Variable : expression", and only the expression after the first colon is parsed.
        if (a.key == "SET") parse(d, a, headAndRest(a.value).second);
      }
    } else if (kind == "COLLECTION") {
      for (const auto& a : d.attrs) {
        if (!kCollectionAttrs.count(a.key)) fault(d.where(a.line) + ": the stand-in cannot execute the collection attribute " + a.key);
        // Compute is "Name : expression"; only the expression is parsed.
        if (a.key == "COMPUTE") parse(d, a, headAndRest(a.value).second);
        if (a.key == "REMOTEURL") parse(d, a, a.value);
        if (a.key == "SOURCECOLLECTION") need("Collection", a.value, d, a.line);
        if (a.key == "REMOTEREQUEST") need("Report", splitColons(a.value)[0], d, a.line);
        if (a.key == "FILTER") {
          for (const auto& f : splitCommas(a.value)) {
            // Filter names must be [System: Formula] entries, compared in tdlKey form.
            if (!formula(tdlKey(f))) fault(d.where(a.line) + ": the filter formula " + f + " is not defined");
          }
        }
      }
    } else if (kind == "FUNCTION") {
      compileFunction(d);
      // Function arguments join refs so their @@ references are checked like the rest.
      for (const auto& action : functions_[&d].actions) {
        for (const auto& arg : action.args) refs.push_back({arg, d.where(action.line)});
      }
    }
  }
  // Converted only after all definitions are read, since the Type may come from a [Variable:]
  // definition that follows the System block.
  for (auto& [name, v] : variables_) {
    v.start = startValue(v.type, v.start.text);
  }
  // Formulas are checked too, so a formula citing an undefined one faults with its own location.
  for (const auto& [name, f] : formulas_) refs.push_back({f.expr, "[System: Formula] " + name + " (line " + std::to_string(f.line) + ")"});
  for (const auto& [expr, where] : refs) {
    std::vector<std::string> used;
    formulasOf(*expr, used);
    for (const auto& u : used) {
      if (!formula(u)) fault(where + ": the formula @@" + u + " is not defined");
    }
  }
  // Every @@ name is known to exist by now, which the loop check relies on when it reads each
  // formula it visits.
  checkFormulaLoops();
  // Records are built last, once every reference is known to resolve.
  makeRecords();
}

void Program::compileFunction(const Def& d) {
  FunctionRecord& record = functions_[&d];
  std::vector<Action>& out = record.actions;
  // Indexes of If, Else, While and Walk Collection actions still waiting for their closing action,
  // innermost last.
  std::vector<size_t> open;
  for (const auto& a : d.attrs) {
    // Parameter and Variable read "name : type : default"; the type falls back to "String", and
    // only a Variable keeps an unquoted default.
    if (a.key == "PARAMETER" || a.key == "VARIABLE") {
      auto parts = splitColons(a.value);
      FunctionLocal local{tdlKey(parts[0]), parts.size() > 1 ? parts[1] : "String",
                          a.key == "VARIABLE" && parts.size() > 2 ? unquoted(parts[2]) : ""};
      (a.key == "PARAMETER" ? record.parameters : record.variables).push_back(std::move(local));
    }
    // Declarations are not actions and add nothing to the action list.
    if (kFunctionAttrs.count(a.key)) continue;
    auto [verbText, rest] = headAndRest(a.value);
    Action act{tdlKey(verbText), "", nullptr, {}, a.line, 0};
    if (!kVerbs.count(act.verb)) fault(d.where(a.line) + ": the stand-in cannot execute the action " + verbText);
    try {
      // Set is "Variable : expression" and Call "Function : a : b", whose arguments are optional.
      if (act.verb == "SET" || act.verb == "CALL") {
        auto [target, args] = headAndRest(rest);
        act.target = target;
        if (act.verb == "SET") act.args.push_back(parseExpr(args));
        if (act.verb == "CALL") {
          act.targetDef = &need("Function", target, d, a.line);
          if (!args.empty()) act.args = parseList(args);
        }
      } else if (act.verb == "IF" || act.verb == "WHILE" || act.verb == "LOG" ||
                 (act.verb == "RETURN" && !rest.empty())) {
        act.args.push_back(parseExpr(rest));
      } else if (act.verb == "MSGBOX") {
        act.args = parseList(rest);
        if (act.args.size() != 2) fault("Msg Box needs a title and a message");
      } else if (act.verb == "STARTPROGRESS" || act.verb == "SHOWPROGRESS") {
        if (!rest.empty()) act.args = parseList(rest);
      } else if (act.verb == "DISPLAY" || act.verb == "CREATE" || act.verb == "MODIFYVARIABLES") {
        act.target = rest;
        act.targetDef = &need("Report", rest, d, a.line);
      } else if (act.verb == "WALKCOLLECTION") {
        act.target = rest;
        act.targetDef = &need("Collection", rest, d, a.line);
      }
    } catch (const TdlFault& f) {
      // A fault starting with "[" already carries a location from need and is rethrown unchanged;
      // others get this action's location.
      if (f.msg.rfind("[", 0) == 0) throw;
      fault(d.where(a.line) + ": " + f.msg);
    }
    // The index the action will have once pushed, used by the block links below.
    size_t here = out.size();
    // The opener is linked forward to its closer and the closer back to the opener; an If at 2
    // closed at 5 gives out[2].jump = 5 and the End If's jump = 2.
    auto close = [&](std::initializer_list<const char*> openers, const char* what) {
      bool matched = false;
      for (const char* o : openers) matched = matched || (!open.empty() && out[open.back()].verb == o);
      if (!matched) fault(d.where(a.line) + ": " + what + " without its opening action");
      out[open.back()].jump = here;
      act.jump = open.back();
      open.pop_back();
    };
    if (act.verb == "ENDIF") close({"IF", "ELSE"}, "End If");
    if (act.verb == "ENDWHILE") close({"WHILE"}, "End While");
    if (act.verb == "ENDWALK") close({"WALKCOLLECTION"}, "End Walk");
    // If at 2, Else at 4, End If at 7 give 2 to 4, 4 to 7 and 7 back to 4, because the Else
    // replaces its If on the stack.
    if (act.verb == "ELSE") {
      // The If jumps to its Else, which stands open until End If.
      if (open.empty() || out[open.back()].verb != "IF") fault(d.where(a.line) + ": Else without If");
      out[open.back()].jump = here;
      open.back() = here;
    }
    // Openers are pushed after any closing so the stack holds only unclosed blocks.
    if (act.verb == "IF" || act.verb == "WHILE" || act.verb == "WALKCOLLECTION") open.push_back(here);
    out.push_back(std::move(act));
  }
  // Only the innermost unclosed block is reported.
  if (!open.empty()) fault(d.where(out[open.back()].line) + ": a block that is never closed");
}

void Program::checkFormulaLoops() const {
  std::map<std::string, int> state;  // 1 visiting, 2 done
  std::function<void(const std::string&)> visit = [&](const std::string& name) {
    // Depth-first: a name met again while still visiting closes a cycle, so A using B and B using
    // A faults at A.
    if (state[name] == 2) return;
    const Formula* f = formula(name);
    if (state[name] == 1) fault("[System: Formula] " + name + " (line " + std::to_string(f->line) + "): the formula refers to itself");
    state[name] = 1;
    std::vector<std::string> used;
    formulasOf(*f->expr, used);
    for (const auto& u : used) visit(u);
    state[name] = 2;
  };
  for (const auto& [name, f] : formulas_) visit(name);
}

// Every record exists before any is filled, so that records can point at one another.
void Program::makeRecords() {
  // Fields, lines, parts, forms, reports and collections each get an empty record pointing at
  // their definition before any is filled.
  for (auto& [key, d] : defs_) {
    if (key.front() == '#') continue;
    std::string kind = tdlKey(d.kind);
    if (kind == "FIELD") fields_[&d].def = &d;
    if (kind == "LINE") lines_[&d].def = &d;
    if (kind == "PART") parts_[&d].def = &d;
    if (kind == "FORM") forms_[&d].def = &d;
    if (kind == "REPORT") reports_[&d].def = &d;
    if (kind == "COLLECTION") collections_[&d].def = &d;
  }
  // Filling can look up any other record, since all of them already exist in their maps.
  for (auto& [d, record] : fields_) recordField(*d);
  for (auto& [d, record] : lines_) recordLine(*d);
  for (auto& [d, record] : parts_) recordPart(*d);
  for (auto& [d, record] : forms_) recordForm(*d);
  for (auto& [d, record] : reports_) recordReport(*d);
  for (auto& [d, record] : collections_) recordCollection(*d);
}

// The attribute as the field has it, or else as the nearest field of its Use chain has it.
Held Program::throughUse(const Def& field, std::string_view key) const {
  const Def* f = &field;
  // Follows at most ten Use links, so a longer chain or a loop ends with an empty Held; a field
  // lacking Set As but using B, which has it, gives B and B's attribute.
  for (int depth = 0; depth < 10; ++depth) {
    if (const Attr* a = f->first(key)) return {f, a};
    const Attr* use = f->first("USE");
    if (!use) break;
    // Each Use must name a defined Field or loading faults.
    f = &need("Field", use->value, *f, use->line);
  }
  return {};
}

template <class Record>
std::vector<const Record*> Program::listed(const Def& d, std::initializer_list<const char*> keys, const char* kind,
                                         const std::map<const Def*, Record>& records) const {
  std::vector<const Record*> out;
  for (const auto& a : d.attrs) {
    // Names from every matching attribute are collected in attribute and list order, repeats kept,
    // each resolved through need to its record.
    if (std::none_of(keys.begin(), keys.end(), [&](const char* k) { return a.key == k; })) continue;
    for (const auto& name : splitCommas(a.value)) out.push_back(&records.at(&need(kind, name, d, a.line)));
  }
  return out;
}

namespace {

// Empty when the definition has no XML Tag.
std::string tagOf(const Def& d) {
  const Attr* tag = d.first("XMLTAG");
  return tag ? unquoted(tag->value) : std::string();
}

}  // namespace

void Program::recordField(const Def& d) {
  FieldRecord& f = fields_.at(&d);
  // Without an XML Tag the element is the field name in tdlKey form, so "Party Name" gives
  // PARTYNAME.
  f.element = tagOf(d).empty() ? tdlKey(d.name) : tagOf(d);
  f.setAs = throughUse(d, "SETAS");
  f.invisible = throughUse(d, "INVISIBLE");
  if (Held type = throughUse(d, "TYPE")) f.type = type.attr->value;
  // atoi gives 0 for a Max that is not a number.
  if (Held max = throughUse(d, "MAX")) f.max = static_cast<size_t>(std::atoi(max.attr->value.c_str()));
  if (const Attr* modifies = d.first("MODIFIES")) f.modifies = splitColons(modifies->value)[0];
  f.table = d.first("TABLE");
  // A Table attribute points the field at its collection's record, named by the first colon part.
  if (f.table) f.tableOf = &collections_.at(&need("Collection", splitColons(f.table->value)[0], d, f.table->line));
}

void Program::recordLine(const Def& d) {
  LineRecord& l = lines_.at(&d);
  l.tag = tagOf(d);
  l.invisible = d.first("INVISIBLE");
  l.fields = listed(d, {"FIELDS", "FIELD"}, "Field", fields_);
}

void Program::recordPart(const Def& d) {
  PartRecord& p = parts_.at(&d);
  p.tag = tagOf(d);
  p.lines = listed(d, {"LINES", "LINE"}, "Line", lines_);
  if (const Attr* repeat = d.first("REPEAT")) {
    auto r = splitColons(repeat->value);
    // An unknown line leaves repeated null, while the collection must exist.
    const Def* line = find("Line", r[0]);
    p.repeated = line ? &lines_.at(line) : nullptr;
    p.over = &collections_.at(&need("Collection", r[1], d, repeat->line));
  }
}

void Program::recordForm(const Def& d) {
  FormRecord& f = forms_.at(&d);
  f.parts = listed(d, {"PARTS", "PART"}, "Part", parts_);
  for (const Attr* on : d.all("ON")) {
    auto parts = splitColons(on->value);
    // Only Form Accept events with a condition and an action are kept; "Form Accept : Yes : Call :
    // Post" calls Post.
    if (parts.size() < 3 || tdlKey(parts[0]) != "FORMACCEPT") continue;
    AcceptEvent event{nullptr, nullptr, on->line};
    try {
      event.condition = parseExpr(parts[1]);
    } catch (const TdlFault& e) {
      fault(d.where(on->line) + ": " + e.msg);
    }
    if (tdlKey(parts[2]) == "CALL" && parts.size() == 4) {
      event.call = &need("Function", parts[3], d, on->line);
    } else if (tdlKey(parts[2]) != "FORMACCEPT") {
      fault(d.where(on->line) + ": the stand-in cannot execute the event action " + parts[2]);
    }
    f.accepts.push_back(std::move(event));
  }
}

void Program::recordReport(const Def& d) {
  ReportRecord& r = reports_.at(&d);
  if (const Attr* form = d.first("FORM")) r.form = &forms_.at(&need("Form", form->value, d, form->line));
  for (const Attr* a : d.all("VARIABLE")) {
    // Report variable names are kept in tdlKey form.
    for (const auto& name : splitCommas(a->value)) r.variables.push_back(tdlKey(name));
  }
  for (const Attr* a : d.all("SET")) {
    // The Set's variable name is kept both as written and in tdlKey form, with its attribute for
    // the parsed expression.
    std::string name = splitColons(a->value)[0];
    r.sets.push_back({name, tdlKey(name), a});
  }
}

void Program::recordCollection(const Def& d) {
  using From = CollectionRecord::From;
  CollectionRecord& c = collections_.at(&d);
  // List Name is used when present, else List.
  const Attr* list = d.first("LISTNAME") ? d.first("LISTNAME") : d.first("LIST");
  // The first present of Remote URL, List Name or List, Type and Source Collection decides the
  // origin; with none, origin stays null.
  if ((c.origin = d.first("REMOTEURL"))) {
    c.from = From::Remote;
    c.request = d.first("REMOTEREQUEST");
    c.path = d.first("XMLOBJECTPATH");
    if (c.request) c.requestParts = splitColons(c.request->value);
    // The first part of Remote Request names the report that builds the request.
    if (c.request) c.requestReport = &reports_.at(&need("Report", c.requestParts[0], d, c.request->line));
    if (c.path) c.pathParts = splitColons(c.path->value);
  } else if ((c.origin = list)) {
    c.from = From::List;
    for (const auto& name : splitCommas(list->value)) c.listed.push_back(unquoted(name));
  } else if ((c.origin = d.first("TYPE"))) {
    c.from = From::Type;
  } else if ((c.origin = d.first("SOURCECOLLECTION"))) {
    c.from = From::Source;
    c.source = &collections_.at(&need("Collection", c.origin->value, d, c.origin->line));
  }
  c.walk = d.first("WALK");
  if (c.walk) c.walkKey = tdlKey(c.walk->value);
  for (const Attr* a : d.all("FILTER")) {
    for (const auto& name : splitCommas(a->value)) c.filters.push_back({tdlKey(name), a});
  }
  // Computes are keyed by the computed name in tdlKey form, each with its attribute for the parsed
  // expression.
  for (const Attr* a : d.all("COMPUTE")) c.computes.emplace(tdlKey(splitColons(a->value)[0]), a);
}

}  // namespace hisabot::standin
