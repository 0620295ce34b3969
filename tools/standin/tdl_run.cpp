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

// Prefixes a fault with where it happened, unless an inner place already did.
[[noreturn]] void relocate(const TdlFault& f, const std::string& where) {
  // A place written by Def::where or by formula() begins with "[", so a fault that already carries
  // one is rethrown unchanged. The innermost place named therefore wins over every outer caller
  // that relocates the same fault.
  if (f.msg.rfind("[", 0) == 0) throw f;
  fault(where + ": " + f.msg);
}

// Turns a value into a variable's declared type, with the type name compared as a TDL key. Text "
// 12.5 " to Number gives 12.5, while text that atof cannot read gives 0 rather than a fault. Text
// "YES" to Logical gives true, and "No", "1" or "true" give false. A Date is taken only from a
// date or from text; any other value, or an unknown type, faults.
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
  // Counts characters as UTF-8 runes, so a multi-byte character is never cut. With "café!" and
  // limit 4, pos grows by 1, 1, 1 and 2, which keeps 5 bytes, "café". A limit of 0 gives an empty
  // text, and a limit beyond the text's length keeps all of it.
  size_t pos = 0;
  for (size_t chars = 0; pos < text.size() && chars < limit; ++chars) pos += decodeRune(text, pos).width;
  return text.substr(0, pos);
}

// An object as a walk yields it; coll is set by gather so that $ reads can reach that collection's
// Compute methods first.
struct Item {
  const Object* obj = nullptr;
  const CollectionRecord* coll = nullptr;  // the collection whose computed methods it has
};

// One level of variables with their declared types; `function` marks a function call's scope,
// which slot treats as a barrier to outer function scopes.
struct Scope {
  bool function = false;
  std::map<std::string, Value> values;
  std::map<std::string, std::string> types;
};

// Return travels out through every nested run of an If, While or Walk body, so a Return inside a
// block ends the whole function.
enum class Flow { Next, Return };

}  // namespace

// Serves as the evaluator's Context and keeps the running state in stacks: scopes_ for variables,
// items_ for the current object and active_ for formulas being evaluated.
class Runner::Impl : public Context {
 public:
  // The first scope holds the program's system variables with their starting values;
  // resetWalkState never pops it, so these values last across calls.
  Impl(Runner& outer, const Program& p, const company::Company& c, RunHooks hooks)
      : outer_(outer), prog_(p), company_(c), hooks_(std::move(hooks)) {
    Scope system;
    for (const auto& [name, v] : p.variables()) {
      system.values[name] = v.start;
      system.types[name] = v.type;
    }
    // Written after the program's variables, so these three always take the company's values even
    // where the add-on declares the same names.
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

  // active_ holds the keys now being evaluated, so a chain such as A → B → A faults at its second
  // A. The key is popped on success and on a fault alike, so active_ always mirrors the nesting.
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

  // Looks a method up in this order: a Compute of the current item's collection (only when up is
  // 0), then the object's own method. Missing values then fall back: a remote object yields empty
  // text, a list name faults, a method known for other object kinds yields empty text, and
  // anything else faults.
  Value method(int up, const std::string& key) override {
    if (items_.empty()) fault("$" + key + " is read where there is no current object");
    Item item = items_.back();
    if (up == 0 && item.coll) {
      auto computed = item.coll->computes.find(key);
      // evalAttr pushes the same item again, so $ inside the Compute still refers to this object.
      if (computed != item.coll->computes.end()) return evalAttr(*item.coll->def, *computed->second, item);
    }
    const Object& o = objectAbove(item, up, key);
    if (const Value* v = o.method(key)) return *v;
    if (o.type == "Remote") return Value::ofText("");  // an element the reply lacks
    if (o.lists.count(key)) fault("$" + key + " is a collection, not a value");
    if (company::knownMethod(key)) return Value::ofText("");  // a method of another kind of object
    fault("unknown method $" + key + " on a " + o.type);
  }

  // Balances on a given day come from dated_, opening or closing as asked; an error from it
  // becomes a fault with its message.
  Value methodOn(int up, const std::string& key, const std::string& day, bool closing) override {
    if (items_.empty()) fault("$" + key + " is read as on a date where there is no current object");
    const Object& o = objectAbove(items_.back(), up, key);
    Res<Value> v = closing ? dated_->closingOn(o, key, day) : dated_->openingOn(o, key, day);
    if (!v.ok()) fault(v.error().msg);
    return v.value();
  }

  // Climbs `up` owner links; for example, 2 gives the owner's owner. A chain that ends early
  // faults, with two dots per level in the message, so up 1 shows "$..Key".
  const Object& objectAbove(const Item& item, int up, const std::string& key) {
    const Object* o = item.obj;
    for (int i = 0; i < up && o; ++i) o = o->owner;
    if (!o) fault("$" + std::string(static_cast<size_t>(up) * 2, '.') + key + " has no owner object here");
    return *o;
  }

  // The books' first day is the start of the sample's only year; the last
  // entry is that of the last voucher that counts, whatever Tally's period.
  Value companyMethod(const std::string& name, const std::string& key) override {
    // Only the loaded company answers; any other name faults before its key is looked at.
    if (name != company_.name) fault("there is no company named " + name);
    if (key == "BOOKSFROM") return Value::ofDate(company_.from);
    if (key == "STATENAME") return Value::ofText(company_.state);
    if (key == "GSTREGISTRATIONNUMBER") return Value::ofText(company_.gstin);
    if (key == "LASTVOUCHERDATE") {
      // Scans from the back and returns the first voucher that is neither cancelled nor optional;
      // with none such, the date is empty.
      for (auto v = company_.vouchers.rbegin(); v != company_.vouchers.rend(); ++v) {
        if (!v->cancelled && !v->optional) return Value::ofDate(v->date);
      }
      return Value::ofDate("");
    }
    if (key == "ALTVCHID") return Value::ofNumber(static_cast<double>(company_.altVchId));
    if (key == "ALTMSTID") return Value::ofNumber(static_cast<double>(company_.altMstId));
    fault("unknown method $" + key + " of a company");
  }

  // Uses the Books of the period that SVFROMDATE and SVTODATE hold at this moment.
  std::string baseType(const std::string& typeName) override { return books().baseType(typeName); }
  std::string machineDate() override { return hooks_.machineDate; }
  bool numValueDropsSign() override { return hooks_.host.numValueMagnitude; }

  // ---- variables
  std::pair<Value*, const std::string*> slot(const std::string& key) {
    // Searches scopes from the innermost out. After passing one function scope, it skips every
    // further function scope, so a callee never sees its caller's locals, but report and system
    // scopes stay visible. With [system, fnA, fnB], a lookup checks fnB, skips fnA, then checks
    // system.
    bool passedFunction = false;
    for (auto it = scopes_.rbegin(); it != scopes_.rend(); ++it) {
      if (it->function && passedFunction) continue;
      auto v = it->values.find(key);
      if (v != it->values.end()) return {&v->second, &it->types[key]};
      if (it->function) passedFunction = true;
    }
    fault("the variable " + key + " is not defined");
  }

  // The name is made a TDL key and the value converted to the type of the innermost visible
  // declaration, which is also where it is stored. So a Set inside a report changes the report's
  // copy, not the outer variable.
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
    // The item stays current only while the attribute is evaluated and is popped on both paths, so
    // items_ stays balanced; a fault is placed at the attribute's line.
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

  // Evaluates an already parsed node, such as a function action's argument or a Form Accept
  // condition, and places any fault at the given definition and line.
  Value evalNode(const Node& n, const Def& d, int line) {
    try {
      return standin::evaluate(n, *this);
    } catch (const TdlFault& e) {
      relocate(e, d.where(line));
    }
  }

  // Books are cached per (from, to) pair, so setting a period date makes the next read build a new
  // Books; companyChanged empties the cache.
  const Books& books() {
    std::string from = variable("SVFROMDATE").text, to = variable("SVTODATE").text;
    auto& b = books_[{from, to}];
    if (!b) b = std::make_unique<Books>(company_, from, to, hooks_.host.voucherPeriodIgnored);
    return *b;
  }

  // ---- collections
  std::vector<Item> gather(const CollectionRecord& coll) {
    using From = CollectionRecord::From;
    // Objects made for a static list or a remote reply live in owned_, a deque, so adding another
    // batch leaves earlier objects where Items point until resetWalkState.
    std::vector<Item> items;
    if (coll.from == From::Remote) {
      items = remote(coll);
    } else if (coll.from == From::List) {
      auto& owned = owned_.emplace_back();
      for (const auto& name : coll.listed) {
        Object o;
        o.type = "Remote";
        o.methods["NAME"] = Value::ofText(name);
        owned.push_back(std::move(o));
      }
      for (const auto& o : owned) items.push_back({&o, nullptr});
    } else if (coll.from == From::Type) {
      const std::string& type = coll.origin->value;
      const auto* objects = books().ofType(type);
      if (!objects) fault(coll.def->where(coll.origin->line) + ": the stand-in's company has no objects of type " + type);
      for (const auto& o : *objects) items.push_back({&o, nullptr});
    } else if (coll.from == From::Source) {
      items = gather(*coll.source);
    } else {
      fault(coll.def->where() + ": the collection names no Type, Source Collection, list or remote request");
    }
    if (coll.walk) items = walked(coll, items);
    for (auto& i : items) i.coll = &coll;
    // Filters run after the walk, in recorded order, each with the item as current object; the
    // lambda returns true to erase an item whose formula is false. A fault is placed at the
    // filter's line.
    for (const auto& [key, filter] : coll.filters) {
      std::erase_if(items, [&, &key = key, &filter = filter](const Item& i) {
        items_.push_back(i);
        try {
          bool keep = formula(key).isTrue();
          items_.pop_back();
          return !keep;
        } catch (const TdlFault& e) {
          items_.pop_back();
          relocate(e, coll.def->where(filter->line));
        }
      });
    }
    return items;
  }

  // Flattens the sub-collection named by walkKey of each object into one list, in object order; an
  // object lacking it faults. Each result's coll is filled in later by gather.
  std::vector<Item> walked(const CollectionRecord& coll, const std::vector<Item>& from) {
    std::vector<Item> out;
    for (const auto& i : from) {
      auto it = i.obj->lists.find(coll.walkKey);
      if (it == i.obj->lists.end()) {
        fault(coll.def->where(coll.walk->line) + ": a " + i.obj->type + " has no sub-collection " + coll.walk->value);
      }
      for (const auto& o : it->second) out.push_back({&o, nullptr});
    }
    return out;
  }

  // Encoding must be two parts ending in UTF8. Unless the host reads a single path, the path must
  // be three parts; for example, "LEDGER : 1 : ENVELOPE" reads each LEDGER element. The request
  // report becomes the body and the URL comes from the origin attribute. A failed post yields no
  // objects, not a fault.
  std::vector<Item> remote(const CollectionRecord& coll) {
    const Def& def = *coll.def;
    if (!coll.request || !coll.path) fault(def.where() + ": a remote collection needs Remote Request and XML Object Path");
    const auto& req = coll.requestParts;
    if (req.size() != 2 || tdlKey(req[1]) != "UTF8") {
      fault(def.where(coll.request->line) + ": the stand-in posts only UTF8 requests");
    }
    const auto& p = coll.pathParts;
    if (!hooks_.host.objectPathSingle && (p.size() != 3 || p[1] != "1" || tdlKey(p[2]) != "ENVELOPE")) {
      fault(def.where(coll.path->line) + ": the stand-in reads only an element at start 1 under ENVELOPE");
    }
    std::string body = exportReport(*coll.requestReport);
    std::string url = asText(evalAttr(def, *coll.origin));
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
  bool hidden(const Def& d, const Attr* invisible) {
    // Evaluated with the current object, so each repetition of a line can hide on its own; no
    // Invisible attribute means shown.
    return invisible && evalAttr(d, *invisible, current()).isTrue();
  }

  std::optional<Item> current() {
    if (items_.empty()) return std::nullopt;
    return items_.back();
  }

  // A field without Set As yields empty text; with one, Set As is evaluated in the definition that
  // holds it, which may be a field of its Use chain.
  Value fieldValue(const FieldRecord& f) {
    return f.setAs ? evalAttr(*f.setAs.def, *f.setAs.attr, current()) : Value::ofText("");
  }

  // Each line of the form once, or once per object of its part's Repeat collection.
  void eachLine(const ReportRecord& report, const std::function<void(const LineRecord& line)>& visit,
                const std::function<void(const PartRecord& part, bool opening)>& partEdge) {
    // A part's edges bracket its lines. The Repeat collection is gathered afresh each time the
    // part is reached, and each object is current for one visit of the repeated line.
    if (!report.form) fault(report.def->where() + ": the report has no form");
    for (const PartRecord* part : report.form->parts) {
      partEdge(*part, true);
      for (const LineRecord* line : part->lines) {
        if (line != part->repeated) {
          visit(*line);
          continue;
        }
        for (const Item& i : gather(*part->over)) {
          items_.push_back(i);
          visit(*line);
          items_.pop_back();
        }
      }
      partEdge(*part, false);
    }
  }

  // The report's own variables: copies of the outer values that its Set attributes change.
  void openReportScope(const ReportRecord& report) {
    // Pushes copies of the declared variables' visible values, then runs the Sets in order against
    // that new scope, so a later Set sees an earlier one's result. The scope stays pushed;
    // exportReport pops it.
    Scope s;
    for (const std::string& key : report.variables) {
      auto [value, type] = slot(key);
      s.values[key] = *value;
      s.types[key] = *type;
    }
    scopes_.push_back(std::move(s));
    for (const ReportSet& assignment : report.sets) {
      const Def& def = *report.def;
      if (!scopes_.back().values.count(assignment.key)) {
        fault(def.where(assignment.attr->line) + ": Set of " + assignment.name +
              ", which the report does not declare as its Variable");
      }
      // The value is evaluated before set, and a conversion fault from set is placed at the Set's
      // line.
      Value v = evalAttr(def, *assignment.attr, current());
      try {
        set(assignment.name, v);
      } catch (const TdlFault& e) {
        relocate(e, def.where(assignment.attr->line));
      }
    }
  }

  // With part tag P, line tag L and field element F, the XML nests as ENVELOPE, P, L, F. Untagged
  // parts and lines add no element. The report scope is popped on success and on any exception
  // alike.
  std::string exportReport(const ReportRecord& report) {
    openReportScope(report);
    XmlOut out(hooks_.style);
    out.open("ENVELOPE");
    try {
      eachLine(
          report,
          [&](const LineRecord& line) {
            if (hidden(*line.def, line.invisible)) return;
            if (!line.tag.empty()) out.open(line.tag);
            for (const FieldRecord* f : line.fields) out.leaf(f->element, fieldText(fieldValue(*f), f->type));
            if (!line.tag.empty()) out.close(line.tag);
          },
          [&](const PartRecord& part, bool opening) {
            if (part.tag.empty()) return;
            opening ? out.open(part.tag) : out.close(part.tag);
          });
    } catch (...) {
      scopes_.pop_back();
      throw;
    }
    scopes_.pop_back();
    out.close("ENVELOPE");
    return out.finish();
  }

  // shown is cleared first, so it holds only this report. Variables are taken from the system
  // scope before any line is evaluated, and no report scope is opened here.
  void display(const ReportRecord& report) {
    outer_.shown.clear();
    outer_.shownVariables = scopes_.front().values;
    eachLine(
        report,
        [&](const LineRecord& line) {
          if (hidden(*line.def, line.invisible)) return;
          ShownLine shown{line.def->name, {}};
          for (const FieldRecord* f : line.fields) {
            // Invisible fields leave no cell, so cells line up with visible fields only; a field
            // without Set As gives an empty cell.
            if (f->invisible && hidden(*f->invisible.def, f->invisible.attr)) continue;
            shown.cells.push_back(f->setAs ? asText(fieldValue(*f)) : "");
          }
          outer_.shown.push_back(std::move(shown));
        },
        [](const PartRecord&, bool) {});
  }

  // An entry screen: the user's texts go into the fields' variables, then Enter runs the Form Accept events.
  void modifyVariables(const ReportRecord& report) {
    const Def& def = *report.def;
    // With no entry queued, the default has accept false: the screen is left as by Esc, with
    // nothing typed, so no Accept event runs.
    UserEntry entry{def.name, false, {}};
    if (!outer_.user.empty()) {
      entry = outer_.user.front();
      outer_.user.pop_front();
      if (tdlKey(entry.report) != tdlKey(def.name)) {
        fault(def.where() + ": the screen opened, but the user's next entry is for " + entry.report);
      }
    }
    // Each field that modifies a variable consumes that variable's text, so a second field naming
    // it takes nothing. The text is clipped to Max before the table check and the Set; with Max 3,
    // "abcdef" becomes "abc".
    std::map<std::string, std::string> typed = entry.values;
    eachLine(
        report,
        [&](const LineRecord& line) {
          for (const FieldRecord* f : line.fields) {
            if (!f->modifies) continue;
            auto it = typed.find(*f->modifies);
            if (it == typed.end()) continue;
            std::string text = it->second;
            typed.erase(it);
            if (f->max) text = clipped(text, *f->max);
            if (f->table) choose(*f, text);
            set(*f->modifies, Value::ofText(text));
          }
        },
        [](const PartRecord&, bool) {});
    // A text that no field took faults, naming the first leftover variable in key order.
    if (!typed.empty()) fault(def.where() + ": no field of the screen takes " + typed.begin()->first);
    if (!entry.accept) return;
    // eachLine has already refused a report without a form. Every event whose condition holds runs
    // in order, not just the first, and its function gets no arguments.
    for (const AcceptEvent& on : report.form->accepts) {
      if (!evalNode(*on.condition, *report.form->def, on.line).isTrue()) continue;
      if (on.call) callFunction(*on.call, {});
    }
  }

  // Create opens a report to make a new object (and the stand-in loads no report with an Object); no public
  // add-on fills variables that way, so on the host the user's entry could go nowhere.
  [[noreturn]] void refuseCreate(const Def& fn, const Action& a, const Def& report) {
    fault(fn.where(a.line) + ": Create opens a report to create an object, and " + report.name +
          " has none; a screen that fills variables opens with Modify Variables");
  }

  // A field with a table takes only one of the table's entries.
  void choose(const FieldRecord& field, const std::string& text) {
    // The match is exact on NAME text, so with a table holding "Sales", a typed "sales" faults.
    for (const Item& i : gather(*field.tableOf)) {
      if (const Value* name = i.obj->method("NAME"); name && asText(*name) == text) return;
    }
    fault(field.def->where(field.table->line) + ": the user's choice \"" + text + "\" is not in the table " +
          field.tableOf->def->name);
  }

  // ---- functions
  Value callFunction(const Def& fn, const std::vector<Value>& args) {
    // Parameters bind by position and convert to their types. A missing argument starts as
    // converted empty text: 0 for Number, false for Logical. Extra arguments fault before the
    // scope is pushed. returned_ is reset, so a function without Return yields empty text.
    const FunctionRecord& record = prog_.function(fn);
    Scope s;
    s.function = true;
    size_t next = 0;
    for (const FunctionLocal& p : record.parameters) {
      s.types[p.key] = p.type;
      s.values[p.key] = converted(next < args.size() ? args[next] : Value::ofText(""), p.type);
      ++next;
    }
    if (next < args.size()) fault(fn.where() + ": called with more arguments than it has parameters");
    for (const FunctionLocal& v : record.variables) {
      s.types[v.key] = v.type;
      s.values[v.key] = converted(Value::ofText(v.start), v.type);
    }
    scopes_.push_back(std::move(s));
    returned_ = Value::ofText("");
    try {
      run(fn, 0, record.actions.size());
    } catch (...) {
      scopes_.pop_back();
      throw;
    }
    scopes_.pop_back();
    return returned_;
  }

  // Runs actions from `from` up to but not including `to`. With 0 IF (jump 2), 1 SET, 2 ELSE (jump
  // 4), 3 SET, 4 END IF, a true condition runs [1,2) and a false one [3,4); both go on at 5.
  Flow run(const Def& fn, size_t from, size_t to) {
    const auto& acts = prog_.function(fn).actions;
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
        // The condition is read again before each pass; once 10001 bodies have run, the next true
        // condition faults.
        for (int guard = 0; value(0).isTrue(); ++guard) {
          if (guard > 10000) fault(fn.where(a.line) + ": the loop never ends");
          if (run(fn, pc + 1, a.jump) == Flow::Return) return Flow::Return;
        }
        pc = a.jump + 1;
      } else if (a.verb == "WALKCOLLECTION") {
        // The collection is gathered once before the loop. Each object is popped before a Return
        // is passed on, so items_ stays balanced.
        auto items = gather(prog_.collection(*a.targetDef));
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

  // Handles verbs that open no block. Call evaluates its arguments left to right and drops the
  // result. Log and the progress verbs evaluate their arguments only, so their faults still
  // surface. Start Progress with no first value, or one of 0 or less, faults when the host refuses
  // it.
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
      callFunction(*a.targetDef, args);
    } else if (a.verb == "RETURN") {
      returned_ = a.args.empty() ? Value::ofText("") : evalNode(*a.args[0], fn, a.line);
      return Flow::Return;
    } else if (a.verb == "MSGBOX") {
      outer_.messages.push_back({asText(evalNode(*a.args[0], fn, a.line)), asText(evalNode(*a.args[1], fn, a.line))});
    } else if (a.verb == "DISPLAY") {
      display(prog_.report(*a.targetDef));
    } else if (a.verb == "MODIFYVARIABLES") {
      modifyVariables(prog_.report(*a.targetDef));
    } else if (a.verb == "CREATE") {
      refuseCreate(fn, a, *a.targetDef);
    } else if (a.verb == "LOG" || a.verb == "STARTPROGRESS" || a.verb == "SHOWPROGRESS") {
      std::vector<Value> values;
      for (const auto& n : a.args) values.push_back(evalNode(*n, fn, a.line));
      if (a.verb == "STARTPROGRESS" && hooks_.host.progressZeroRefused && (values.empty() || values[0].num <= 0)) {
        fault(fn.where(a.line) + ": Start Progress with no steps, which this host refuses");
      }
    }
    return Flow::Next;  // Else, End If, End While, End Walk, End Progress
  }

  // Objects and balances worked out before a change would show the books as they were.
  void companyChanged() {
    // Drops the per-period Books and rebuilds the dated balances from company_, so later reads
    // reflect the changed company.
    books_.clear();
    dated_.emplace(company_);
  }

  // Clears current objects, active formulas and owned objects, and pops every scope but the system
  // one, whose values survive.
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
  // The front is the system scope; function and report scopes are pushed above it and popped when
  // they end.
  std::vector<Scope> scopes_;
  // The stack of current objects; its back is what $ reads.
  std::vector<Item> items_;
  std::vector<std::string> active_;
  std::map<std::pair<std::string, std::string>, std::unique_ptr<Books>> books_;
  std::optional<company::DatedBalances> dated_{std::in_place, company_};
  // Holds the objects built for lists and remote replies, which Items point into.
  std::deque<std::vector<Object>> owned_;
  // Written by Return and reset by each callFunction; step reads nothing from it after a Call.
  Value returned_;
};

Runner::Runner(const Program& program, const company::Company& company, RunHooks hooks)
    : impl_(std::make_unique<Impl>(*this, program, company, std::move(hooks))) {}

Runner::~Runner() = default;

void Runner::companyChanged() { impl_->companyChanged(); }

// State is reset before, so a previous fault's leftovers cannot leak in, and after, so no pointer
// into owned_ survives the call. A fault becomes an Err carrying its message.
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

// Copies each object's own methods as text; the collection's Compute methods are not included.
Res<std::vector<std::map<std::string, std::string>>> Runner::walk(const std::string& collection) {
  std::vector<std::map<std::string, std::string>> out;
  Err err;
  try {
    const Def* coll = impl_->prog_.find("Collection", collection);
    if (!coll) fault("the collection " + collection + " is not defined");
    for (const auto& item : impl_->gather(impl_->prog_.collection(*coll))) {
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

// Runs against the state left between calls; with no current object, any $ read faults.
Res<Value> Runner::evaluate(const std::string& expr) {
  try {
    return standin::evaluate(*parseExpr(expr), *impl_);
  } catch (const TdlFault& f) {
    return errorf(f.msg);
  }
}

// Only the system scope remains between calls, so this reads its value; an unknown name gives an
// empty Value, not an error.
Value Runner::variable(const std::string& name) const {
  try {
    return *impl_->slot(tdlKey(name)).first;
  } catch (const TdlFault&) {
    return {};
  }
}

// Converts to the declared type; an undeclared name or an unreadable period date comes back as an
// Err.
Err Runner::setVariable(const std::string& name, Value v) {
  try {
    impl_->set(name, v);
  } catch (const TdlFault& f) {
    return errorf(f.msg);
  }
  return {};
}

}  // namespace hisabot::standin
