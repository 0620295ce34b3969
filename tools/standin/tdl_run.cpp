// The add-on's executable parts run with the host's documented semantics; what the notes leave open is refused.
#include "tools/standin/tdl_run.h"

#include <algorithm>
#include <optional>

#include "base/text.h"
#include "base/utf8.h"

namespace hisabot::standin {
namespace {

using company::Books;
using company::Object;

[[noreturn]] void fault(std::string msg) { throw TdlFault{std::move(msg)}; }

// Prefixes a fault with where it happened, unless an inner place already did.
[[noreturn]] void relocate(const TdlFault& f, const std::string& where) {
  if (f.msg.rfind("[", 0) == 0) throw f;
  fault(where + ": " + f.msg);
}

std::string unquoted(std::string_view s) {
  s = trimSpace(s);
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') return std::string(s.substr(1, s.size() - 2));
  return std::string(s);
}

Value converted(const Value& v, const std::string& type) {
  std::string t = tdlKey(type);
  if (t == "STRING") return v.kind == Kind::Text ? v : Value::ofText(asText(v));
  if (t == "NUMBER") {
    if (v.kind == Kind::Text) return Value::ofNumber(std::atof(std::string(trimSpace(v.text)).c_str()));
    return Value::ofNumber(v.num, v.decimals);
  }
  if (t == "LOGICAL") {
    if (v.kind == Kind::Text) return Value::ofLogical(equalFoldAscii(v.text, "Yes"));
    return Value::ofLogical(v.isTrue());
  }
  if (t == "DATE") {
    if (v.kind == Kind::Date) return v;
    if (v.kind == Kind::Text) return Value::ofDate(dateFromTally(v.text));
    fault("a date variable cannot take this value");
  }
  fault("the variable type " + type + " is not known to the stand-in");
}

// The first `limit` characters of a text typed into a field with Max.
std::string clipped(const std::string& text, size_t limit) {
  size_t pos = 0;
  for (size_t chars = 0; pos < text.size() && chars < limit; ++chars) pos += decodeRune(text, pos).width;
  return text.substr(0, pos);
}

struct Item {
  const Object* obj = nullptr;
  const Def* coll = nullptr;  // the collection whose computed methods it has
};

struct Scope {
  bool function = false;
  std::map<std::string, Value> values;
  std::map<std::string, std::string> types;
};

enum class Flow { Next, Return };

}  // namespace

class Runner::Impl : public Context {
 public:
  Impl(Runner& outer, const Program& p, const company::Company& c, RunHooks hooks)
      : outer_(outer), prog_(p), company_(c), hooks_(std::move(hooks)) {
    Scope system;
    for (const auto& [name, v] : p.variables()) {
      system.values[name] = v.start;
      system.types[name] = v.type;
    }
    system.values["SVCURRENTCOMPANY"] = Value::ofText(c.name);
    system.types["SVCURRENTCOMPANY"] = "String";
    system.values["SVFROMDATE"] = Value::ofDate(c.from);
    system.types["SVFROMDATE"] = "Date";
    system.values["SVTODATE"] = Value::ofDate(c.to);
    system.types["SVTODATE"] = "Date";
    scopes_.push_back(std::move(system));
  }

  // ---- Context
  Value variable(const std::string& key) override { return *slot(key).first; }

  Value formula(const std::string& key) override {
    const Formula* f = prog_.formula(key);
    if (!f) fault("the formula @@" + key + " is not defined");
    if (std::count(active_.begin(), active_.end(), key) > 0) fault("the formula " + key + " refers to itself");
    active_.push_back(key);
    try {
      Value v = standin::evaluate(*f->expr, *this);
      active_.pop_back();
      return v;
    } catch (const TdlFault& e) {
      active_.pop_back();
      relocate(e, "[System: Formula] " + key + " (line " + std::to_string(f->line) + ")");
    }
  }

  Value method(int up, const std::string& key) override {
    if (items_.empty()) fault("$" + key + " is read where there is no current object");
    Item item = items_.back();
    if (up == 0 && item.coll) {
      for (const Attr* a : item.coll->all("COMPUTE")) {
        if (tdlKey(splitColons(a->value)[0]) != key) continue;
        return evalAttr(*item.coll, *a, item);
      }
    }
    const Object& o = objectAbove(item, up, key);
    if (const Value* v = o.method(key)) return *v;
    if (o.type == "Remote") return Value::ofText("");  // an element the reply lacks
    if (o.lists.count(key)) fault("$" + key + " is a collection, not a value");
    if (company::knownMethod(key)) return Value::ofText("");  // a method of another kind of object
    fault("unknown method $" + key + " on a " + o.type);
  }

  Value methodOn(int up, const std::string& key, const std::string& day, bool closing) override {
    if (items_.empty()) fault("$" + key + " is read as on a date where there is no current object");
    const Object& o = objectAbove(items_.back(), up, key);
    Res<Value> v = closing ? dated_.closingOn(o, key, day) : dated_.openingOn(o, key, day);
    if (!v.ok()) fault(v.error().msg);
    return v.value();
  }

  const Object& objectAbove(const Item& item, int up, const std::string& key) {
    const Object* o = item.obj;
    for (int i = 0; i < up && o; ++i) o = o->owner;
    if (!o) fault("$" + std::string(static_cast<size_t>(up) * 2, '.') + key + " has no owner object here");
    return *o;
  }

  // The books' first day is the start of the sample's only year; the last
  // entry is that of the last voucher that counts, whatever Tally's period.
  Value companyMethod(const std::string& name, const std::string& key) override {
    if (name != company_.name) fault("there is no company named " + name);
    if (key == "BOOKSFROM") return Value::ofDate(company_.from);
    if (key == "STATENAME") return Value::ofText(company_.state);
    if (key == "GSTREGISTRATIONNUMBER") return Value::ofText(company_.gstin);
    if (key == "LASTVOUCHERDATE") {
      for (auto v = company_.vouchers.rbegin(); v != company_.vouchers.rend(); ++v) {
        if (!v->cancelled && !v->optional) return Value::ofDate(v->date);
      }
      return Value::ofDate("");
    }
    fault("unknown method $" + key + " of a company");
  }

  std::string baseType(const std::string& typeName) override { return books().baseType(typeName); }
  std::string machineDate() override { return hooks_.machineDate; }
  bool numValueDropsSign() override { return hooks_.host.numValueMagnitude; }

  // ---- variables
  std::pair<Value*, const std::string*> slot(const std::string& key) {
    bool passedFunction = false;
    for (auto it = scopes_.rbegin(); it != scopes_.rend(); ++it) {
      if (it->function && passedFunction) continue;
      auto v = it->values.find(key);
      if (v != it->values.end()) return {&v->second, &it->types[key]};
      if (it->function) passedFunction = true;
    }
    fault("the variable " + key + " is not defined");
  }

  void set(const std::string& name, const Value& v) {
    std::string key = tdlKey(name);
    auto [value, type] = slot(key);
    Value c = converted(v, *type);
    // What Tally does with an empty period end is not documented.
    if ((key == "SVFROMDATE" || key == "SVTODATE") && c.text.empty()) fault(name + " set to an empty or unreadable date");
    *value = std::move(c);
  }

  // ---- evaluation at a place in the add-on
  Value evalAttr(const Def& d, const Attr& a, std::optional<Item> item = std::nullopt) {
    if (item) items_.push_back(*item);
    try {
      Value v = standin::evaluate(prog_.expr(a), *this);
      if (item) items_.pop_back();
      return v;
    } catch (const TdlFault& e) {
      if (item) items_.pop_back();
      relocate(e, d.where(a.line));
    }
  }

  Value evalNode(const Node& n, const Def& d, int line) {
    try {
      return standin::evaluate(n, *this);
    } catch (const TdlFault& e) {
      relocate(e, d.where(line));
    }
  }

  const Books& books() {
    std::string from = variable("SVFROMDATE").text, to = variable("SVTODATE").text;
    auto& b = books_[{from, to}];
    if (!b) b = std::make_unique<Books>(company_, from, to, hooks_.host.voucherPeriodIgnored);
    return *b;
  }

  // ---- collections
  std::vector<Item> gather(const Def& coll) {
    std::vector<Item> items;
    if (coll.first("REMOTEURL")) {
      items = remote(coll);
    } else if (const Attr* list = coll.first("LISTNAME") ? coll.first("LISTNAME") : coll.first("LIST")) {
      auto& owned = owned_.emplace_back();
      for (const auto& name : splitCommas(list->value)) {
        Object o;
        o.type = "Remote";
        o.methods["NAME"] = Value::ofText(unquoted(name));
        owned.push_back(std::move(o));
      }
      for (const auto& o : owned) items.push_back({&o, nullptr});
    } else if (const Attr* type = coll.first("TYPE")) {
      const auto* objects = books().ofType(type->value);
      if (!objects) fault(coll.where(type->line) + ": the stand-in's company has no objects of type " + type->value);
      for (const auto& o : *objects) items.push_back({&o, nullptr});
    } else if (const Attr* source = coll.first("SOURCECOLLECTION")) {
      items = gather(prog_.need("Collection", source->value, coll, source->line));
    } else {
      fault(coll.where() + ": the collection names no Type, Source Collection, list or remote request");
    }
    if (const Attr* walk = coll.first("WALK")) items = walked(coll, *walk, items);
    for (auto& i : items) i.coll = &coll;
    for (const Attr* filter : coll.all("FILTER")) {
      for (const auto& name : splitCommas(filter->value)) {
        std::string key = tdlKey(name);
        std::erase_if(items, [&](const Item& i) {
          items_.push_back(i);
          try {
            bool keep = formula(key).isTrue();
            items_.pop_back();
            return !keep;
          } catch (const TdlFault& e) {
            items_.pop_back();
            relocate(e, coll.where(filter->line));
          }
        });
      }
    }
    return items;
  }

  std::vector<Item> walked(const Def& coll, const Attr& walk, const std::vector<Item>& from) {
    std::vector<Item> out;
    std::string key = tdlKey(walk.value);
    for (const auto& i : from) {
      auto it = i.obj->lists.find(key);
      if (it == i.obj->lists.end()) fault(coll.where(walk.line) + ": a " + i.obj->type + " has no sub-collection " + walk.value);
      for (const auto& o : it->second) out.push_back({&o, nullptr});
    }
    return out;
  }

  std::vector<Item> remote(const Def& coll) {
    const Attr* request = coll.first("REMOTEREQUEST");
    const Attr* path = coll.first("XMLOBJECTPATH");
    if (!request || !path) fault(coll.where() + ": a remote collection needs Remote Request and XML Object Path");
    auto req = splitColons(request->value);
    if (req.size() != 2 || tdlKey(req[1]) != "UTF8") {
      fault(coll.where(request->line) + ": the stand-in posts only UTF8 requests");
    }
    auto p = splitColons(path->value);
    if (!hooks_.host.objectPathSingle && (p.size() != 3 || p[1] != "1" || tdlKey(p[2]) != "ENVELOPE")) {
      fault(coll.where(path->line) + ": the stand-in reads only an element at start 1 under ENVELOPE");
    }
    std::string body = exportReport(prog_.need("Report", req[0], coll, request->line));
    std::string url = asText(evalAttr(coll, *coll.first("REMOTEURL")));
    auto reply = hooks_.post(url, body);
    auto& owned = owned_.emplace_back();
    std::vector<Item> items;
    if (!reply.ok()) return items;  // no answer: the walk yields no object
    for (auto& record : replyRecords(reply.value(), p[0])) {
      Object o;
      o.type = "Remote";
      for (auto& [k, v] : record) o.methods[k] = Value::ofText(v);
      owned.push_back(std::move(o));
    }
    for (const auto& o : owned) items.push_back({&o, nullptr});
    return items;
  }

  // ---- reports
  // The attribute of a field, looked up through its Use chain.
  const Attr* fieldAttr(const Def* f, std::string_view key) {
    for (int depth = 0; f && depth < 10; ++depth) {
      if (const Attr* a = f->first(key)) return a;
      const Attr* use = f->first("USE");
      if (!use) return nullptr;
      f = &prog_.need("Field", use->value, *f, use->line);
    }
    return nullptr;
  }

  std::pair<const Def*, const Attr*> fieldOwnAttr(const Def* f, std::string_view key) {
    for (int depth = 0; f && depth < 10; ++depth) {
      if (const Attr* a = f->first(key)) return {f, a};
      const Attr* use = f->first("USE");
      if (!use) break;
      f = &prog_.need("Field", use->value, *f, use->line);
    }
    return {nullptr, nullptr};
  }

  bool hidden(const Def& d, const Attr* invisible) {
    return invisible && evalAttr(d, *invisible, current()).isTrue();
  }

  std::optional<Item> current() {
    if (items_.empty()) return std::nullopt;
    return items_.back();
  }

  std::vector<const Def*> listed(const Def& d, std::initializer_list<const char*> keys, const char* kind) {
    std::vector<const Def*> out;
    for (const auto& a : d.attrs) {
      if (std::find_if(keys.begin(), keys.end(), [&](const char* k) { return a.key == k; }) == keys.end()) continue;
      for (const auto& name : splitCommas(a.value)) out.push_back(&prog_.need(kind, name, d, a.line));
    }
    return out;
  }

  // Each line of the form once, or once per object of its part's Repeat collection.
  void eachLine(const Def& report, const std::function<void(const Def& part, const Def& line)>& visit,
                const std::function<void(const Def& part, bool opening)>& partEdge) {
    const Attr* formAttr = report.first("FORM");
    if (!formAttr) fault(report.where() + ": the report has no form");
    const Def& form = prog_.need("Form", formAttr->value, report, formAttr->line);
    for (const Def* part : listed(form, {"PARTS", "PART"}, "Part")) {
      partEdge(*part, true);
      const Attr* repeat = part->first("REPEAT");
      auto r = repeat ? splitColons(repeat->value) : std::vector<std::string>{};
      for (const Def* line : listed(*part, {"LINES", "LINE"}, "Line")) {
        if (repeat && tdlKey(r[0]) == tdlKey(line->name)) {
          for (const Item& i : gather(prog_.need("Collection", r[1], *part, repeat->line))) {
            items_.push_back(i);
            visit(*part, *line);
            items_.pop_back();
          }
        } else {
          visit(*part, *line);
        }
      }
      partEdge(*part, false);
    }
  }

  // The report's own variables: copies of the outer values that its Set attributes change.
  void openReportScope(const Def& report) {
    Scope s;
    for (const Attr* a : report.all("VARIABLE")) {
      for (const auto& name : splitCommas(a->value)) {
        std::string key = tdlKey(name);
        auto [value, type] = slot(key);
        s.values[key] = *value;
        s.types[key] = *type;
      }
    }
    scopes_.push_back(std::move(s));
    for (const Attr* a : report.all("SET")) {
      std::string name = splitColons(a->value)[0];
      if (!scopes_.back().values.count(tdlKey(name))) {
        fault(report.where(a->line) + ": Set of " + name + ", which the report does not declare as its Variable");
      }
      Value v = evalAttr(report, *a, current());
      try {
        set(name, v);
      } catch (const TdlFault& e) {
        relocate(e, report.where(a->line));
      }
    }
  }

  std::string exportReport(const Def& report) {
    openReportScope(report);
    XmlOut out(hooks_.style);
    out.open("ENVELOPE");
    auto tagOf = [](const Def& d) {
      const Attr* t = d.first("XMLTAG");
      return t ? unquoted(t->value) : std::string();
    };
    try {
      eachLine(
          report,
          [&](const Def&, const Def& line) {
            if (hidden(line, line.first("INVISIBLE"))) return;
            std::string tag = tagOf(line);
            if (!tag.empty()) out.open(tag);
            for (const Def* f : listed(line, {"FIELDS", "FIELD"}, "Field")) {
              auto [owner, setAs] = fieldOwnAttr(f, "SETAS");
              Value v = setAs ? evalAttr(*owner, *setAs, current()) : Value::ofText("");
              const Attr* type = fieldAttr(f, "TYPE");
              std::string element = tagOf(*f).empty() ? tdlKey(f->name) : tagOf(*f);
              out.leaf(element, fieldText(v, type ? type->value : "String"));
            }
            if (!tag.empty()) out.close(tag);
          },
          [&](const Def& part, bool opening) {
            std::string tag = tagOf(part);
            if (tag.empty()) return;
            opening ? out.open(tag) : out.close(tag);
          });
    } catch (...) {
      scopes_.pop_back();
      throw;
    }
    scopes_.pop_back();
    out.close("ENVELOPE");
    return out.finish();
  }

  void display(const Def& report) {
    outer_.shown.clear();
    outer_.shownVariables = scopes_.front().values;
    eachLine(
        report,
        [&](const Def&, const Def& line) {
          if (hidden(line, line.first("INVISIBLE"))) return;
          ShownLine shown{line.name, {}};
          for (const Def* f : listed(line, {"FIELDS", "FIELD"}, "Field")) {
            auto [owner, invisible] = fieldOwnAttr(f, "INVISIBLE");
            if (invisible && hidden(*owner, invisible)) continue;
            auto [setOwner, setAs] = fieldOwnAttr(f, "SETAS");
            shown.cells.push_back(setAs ? asText(evalAttr(*setOwner, *setAs, current())) : "");
          }
          outer_.shown.push_back(std::move(shown));
        },
        [](const Def&, bool) {});
  }

  // An entry screen: the user's texts go into the fields' variables, then Enter runs the Form Accept events.
  void modifyVariables(const Def& report) {
    UserEntry entry{report.name, false, {}};
    if (!outer_.user.empty()) {
      entry = outer_.user.front();
      outer_.user.pop_front();
      if (tdlKey(entry.report) != tdlKey(report.name)) {
        fault(report.where() + ": the screen opened, but the user's next entry is for " + entry.report);
      }
    }
    const Def& form = prog_.need("Form", report.first("FORM")->value, report, report.line);
    std::map<std::string, std::string> typed = entry.values;
    eachLine(
        report,
        [&](const Def&, const Def& line) {
          for (const Def* f : listed(line, {"FIELDS", "FIELD"}, "Field")) {
            const Attr* modifies = f->first("MODIFIES");
            if (!modifies) continue;
            std::string var = splitColons(modifies->value)[0];
            auto it = typed.find(var);
            if (it == typed.end()) continue;
            std::string text = it->second;
            typed.erase(it);
            if (const Attr* max = fieldAttr(f, "MAX")) text = clipped(text, static_cast<size_t>(std::atoi(max->value.c_str())));
            if (const Attr* table = f->first("TABLE")) choose(*f, *table, text);
            set(var, Value::ofText(text));
          }
        },
        [](const Def&, bool) {});
    if (!typed.empty()) fault(report.where() + ": no field of the screen takes " + typed.begin()->first);
    if (!entry.accept) return;
    for (const Attr* on : form.all("ON")) {
      auto parts = splitColons(on->value);
      if (parts.size() < 3 || tdlKey(parts[0]) != "FORMACCEPT") continue;
      if (!evalNode(*parseExpr(parts[1]), form, on->line).isTrue()) continue;
      if (tdlKey(parts[2]) == "CALL" && parts.size() == 4) {
        callFunction(prog_.need("Function", parts[3], form, on->line), {});
      } else if (tdlKey(parts[2]) != "FORMACCEPT") {
        fault(form.where(on->line) + ": the stand-in cannot execute the event action " + parts[2]);
      }
    }
  }

  // Create opens a report to make a new object (and the stand-in loads no report with an Object); no public
  // add-on fills variables that way, so on the host the user's entry could go nowhere.
  [[noreturn]] void refuseCreate(const Def& fn, const Action& a, const Def& report) {
    fault(fn.where(a.line) + ": Create opens a report to create an object, and " + report.name +
          " has none; a screen that fills variables opens with Modify Variables");
  }

  // A field with a table takes only one of the table's entries.
  void choose(const Def& field, const Attr& table, const std::string& text) {
    const Def& coll = prog_.need("Collection", splitColons(table.value)[0], field, table.line);
    for (const Item& i : gather(coll)) {
      if (const Value* name = i.obj->method("NAME"); name && asText(*name) == text) return;
    }
    fault(field.where(table.line) + ": the user's choice \"" + text + "\" is not in the table " + coll.name);
  }

  // ---- functions
  Value callFunction(const Def& fn, const std::vector<Value>& args) {
    Scope s;
    s.function = true;
    size_t next = 0;
    for (const Attr* p : fn.all("PARAMETER")) {
      auto parts = splitColons(p->value);
      std::string type = parts.size() > 1 ? parts[1] : "String";
      std::string key = tdlKey(parts[0]);
      s.types[key] = type;
      s.values[key] = converted(next < args.size() ? args[next] : Value::ofText(""), type);
      ++next;
    }
    if (next < args.size()) fault(fn.where() + ": called with more arguments than it has parameters");
    for (const Attr* v : fn.all("VARIABLE")) {
      auto parts = splitColons(v->value);
      std::string type = parts.size() > 1 ? parts[1] : "String";
      s.types[tdlKey(parts[0])] = type;
      s.values[tdlKey(parts[0])] = converted(Value::ofText(parts.size() > 2 ? unquoted(parts[2]) : ""), type);
    }
    scopes_.push_back(std::move(s));
    returned_ = Value::ofText("");
    try {
      run(fn, 0, prog_.actions(fn).size());
    } catch (...) {
      scopes_.pop_back();
      throw;
    }
    scopes_.pop_back();
    return returned_;
  }

  Flow run(const Def& fn, size_t from, size_t to) {
    const auto& acts = prog_.actions(fn);
    for (size_t pc = from; pc < to;) {
      const Action& a = acts[pc];
      auto value = [&](size_t i) { return evalNode(*a.args[i], fn, a.line); };
      if (a.verb == "IF") {
        bool hasElse = acts[a.jump].verb == "ELSE";
        size_t end = hasElse ? acts[a.jump].jump : a.jump;
        Flow f = value(0).isTrue() ? run(fn, pc + 1, a.jump) : hasElse ? run(fn, a.jump + 1, end) : Flow::Next;
        if (f == Flow::Return) return f;
        pc = end + 1;
      } else if (a.verb == "WHILE") {
        for (int guard = 0; value(0).isTrue(); ++guard) {
          if (guard > 10000) fault(fn.where(a.line) + ": the loop never ends");
          if (run(fn, pc + 1, a.jump) == Flow::Return) return Flow::Return;
        }
        pc = a.jump + 1;
      } else if (a.verb == "WALKCOLLECTION") {
        auto items = gather(prog_.need("Collection", a.target, fn, a.line));
        for (const Item& i : items) {
          items_.push_back(i);
          Flow f = run(fn, pc + 1, a.jump);
          items_.pop_back();
          if (f == Flow::Return) return f;
        }
        pc = a.jump + 1;
      } else {
        if (step(fn, a) == Flow::Return) return Flow::Return;
        ++pc;
      }
    }
    return Flow::Next;
  }

  Flow step(const Def& fn, const Action& a) {
    if (a.verb == "SET") {
      Value v = evalNode(*a.args[0], fn, a.line);
      try {
        set(a.target, v);
      } catch (const TdlFault& e) {
        relocate(e, fn.where(a.line));
      }
    } else if (a.verb == "CALL") {
      std::vector<Value> args;
      for (const auto& n : a.args) args.push_back(evalNode(*n, fn, a.line));
      callFunction(prog_.need("Function", a.target, fn, a.line), args);
    } else if (a.verb == "RETURN") {
      returned_ = a.args.empty() ? Value::ofText("") : evalNode(*a.args[0], fn, a.line);
      return Flow::Return;
    } else if (a.verb == "MSGBOX") {
      outer_.messages.push_back({asText(evalNode(*a.args[0], fn, a.line)), asText(evalNode(*a.args[1], fn, a.line))});
    } else if (a.verb == "DISPLAY") {
      display(prog_.need("Report", a.target, fn, a.line));
    } else if (a.verb == "MODIFYVARIABLES") {
      modifyVariables(prog_.need("Report", a.target, fn, a.line));
    } else if (a.verb == "CREATE") {
      refuseCreate(fn, a, prog_.need("Report", a.target, fn, a.line));
    } else if (a.verb == "LOG" || a.verb == "STARTPROGRESS" || a.verb == "SHOWPROGRESS") {
      std::vector<Value> values;
      for (const auto& n : a.args) values.push_back(evalNode(*n, fn, a.line));
      if (a.verb == "STARTPROGRESS" && hooks_.host.progressZeroRefused && (values.empty() || values[0].num <= 0)) {
        fault(fn.where(a.line) + ": Start Progress with no steps, which this host refuses");
      }
    }
    return Flow::Next;  // Else, End If, End While, End Walk, End Progress
  }

  void resetWalkState() {
    items_.clear();
    active_.clear();
    while (scopes_.size() > 1) scopes_.pop_back();
    owned_.clear();
  }

  Runner& outer_;
  const Program& prog_;
  const company::Company& company_;
  RunHooks hooks_;
  std::vector<Scope> scopes_;
  std::vector<Item> items_;
  std::vector<std::string> active_;
  std::map<std::pair<std::string, std::string>, std::unique_ptr<Books>> books_;
  company::DatedBalances dated_{company_};
  std::deque<std::vector<Object>> owned_;
  Value returned_;
};

Runner::Runner(const Program& program, const company::Company& company, RunHooks hooks)
    : impl_(std::make_unique<Impl>(*this, program, company, std::move(hooks))) {}

Runner::~Runner() = default;

Err Runner::call(const std::string& function, const std::vector<Value>& args) {
  Err err;
  try {
    impl_->resetWalkState();
    const Def* fn = impl_->prog_.find("Function", function);
    if (!fn) fault("the function " + function + " is not defined");
    impl_->callFunction(*fn, args);
  } catch (const TdlFault& f) {
    err = errorf(f.msg);
  }
  impl_->resetWalkState();
  return err;
}

Res<std::vector<std::map<std::string, std::string>>> Runner::walk(const std::string& collection) {
  std::vector<std::map<std::string, std::string>> out;
  Err err;
  try {
    const Def* coll = impl_->prog_.find("Collection", collection);
    if (!coll) fault("the collection " + collection + " is not defined");
    for (const auto& item : impl_->gather(*coll)) {
      std::map<std::string, std::string> methods;
      for (const auto& [k, v] : item.obj->methods) methods[k] = asText(v);
      out.push_back(std::move(methods));
    }
  } catch (const TdlFault& f) {
    err = errorf(f.msg);
  }
  impl_->resetWalkState();
  if (err) return err;
  return out;
}

Res<Value> Runner::evaluate(const std::string& expr) {
  try {
    return standin::evaluate(*parseExpr(expr), *impl_);
  } catch (const TdlFault& f) {
    return errorf(f.msg);
  }
}

Value Runner::variable(const std::string& name) const {
  try {
    return *impl_->slot(tdlKey(name)).first;
  } catch (const TdlFault&) {
    return {};
  }
}

Err Runner::setVariable(const std::string& name, Value v) {
  try {
    impl_->set(name, v);
  } catch (const TdlFault& f) {
    return errorf(f.msg);
  }
  return {};
}

}  // namespace hisabot::standin
