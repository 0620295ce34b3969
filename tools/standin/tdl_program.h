// The add-on loaded as TallyPrime loads it: definitions with their lines, alterations, system formulas and variables.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/err.h"
#include "tools/standin/tdl_eval.h"

namespace hisabot::standin {

struct Attr {
  std::string key;    // the attribute's name in capitals without blanks (SETAS)
  std::string value;  // the text after its first colon
  int line = 0;
};

struct Def {
  std::string kind, name;  // as written: "Field", "AIB GName"
  int line = 0;
  std::vector<Attr> attrs;

  // "[Field: AIB GName] (line 12)": how errors name a definition.
  std::string where(int atLine = 0) const;
  std::vector<const Attr*> all(std::string_view key) const;
  const Attr* first(std::string_view key) const;
};

// One numbered action of a function; `jump` is the matching Else, End If,
// End While or End Walk of an opening action, and the opening one of a closing action.
struct Action {
  std::string verb;  // capitals without blanks: SET, IF, WALKCOLLECTION …
  std::string target;  // the variable, collection, report or function named first
  const Def* targetDef = nullptr;  // that collection, report or function
  std::vector<NodePtr> args;
  int line = 0;
  size_t jump = 0;
};

// An attribute with the definition that holds it, which may be one a field uses.
struct Held {
  const Def* def = nullptr;
  const Attr* attr = nullptr;
  explicit operator bool() const { return attr != nullptr; }
};

// The definitions below are read once at load time into these records, so that a run neither
// splits attribute text nor looks a definition up by its name.
struct CollectionRecord;

struct FieldRecord {
  const Def* def = nullptr;
  std::string element;     // its XML Tag, or its name as a tag when it has none
  Held setAs, invisible;   // from the field itself or the nearest field of its Use chain
  std::string type = "String";
  std::optional<size_t> max;
  std::optional<std::string> modifies;  // the variable its Modifies names
  const Attr* table = nullptr;
  const CollectionRecord* tableOf = nullptr;
};

struct LineRecord {
  const Def* def = nullptr;
  std::string tag;
  const Attr* invisible = nullptr;
  std::vector<const FieldRecord*> fields;
};

struct PartRecord {
  const Def* def = nullptr;
  std::string tag;
  std::vector<const LineRecord*> lines;
  const LineRecord* repeated = nullptr;  // the line its Repeat names, once per object of `over`
  const CollectionRecord* over = nullptr;
};

// A Form Accept event: when `condition` holds, `call` runs (none: the accept goes on as it is).
struct AcceptEvent {
  NodePtr condition;
  const Def* call = nullptr;
  int line = 0;
};

struct FormRecord {
  const Def* def = nullptr;
  std::vector<const PartRecord*> parts;
  std::vector<AcceptEvent> accepts;
};

struct ReportSet {
  std::string name, key;
  const Attr* attr = nullptr;
};

struct ReportRecord {
  const Def* def = nullptr;
  const FormRecord* form = nullptr;  // null: the report has none, which a run refuses
  std::vector<std::string> variables;  // keys of the variables it declares its own
  std::vector<ReportSet> sets;
};

struct CollectionRecord {
  enum class From { Nothing, Remote, List, Type, Source };
  const Def* def = nullptr;
  From from = From::Nothing;
  const Attr* origin = nullptr;  // the attribute `from` stands for
  std::vector<std::string> listed;  // the names of a static list, unquoted
  const CollectionRecord* source = nullptr;
  // A remote collection: the request report with its encoding, and the reply's object path.
  const Attr* request = nullptr;
  const Attr* path = nullptr;
  std::vector<std::string> requestParts, pathParts;
  const ReportRecord* requestReport = nullptr;
  const Attr* walk = nullptr;
  std::string walkKey;
  std::vector<std::pair<std::string, const Attr*>> filters;  // formula key, attribute
  std::map<std::string, const Attr*> computes;  // method key -> its first Compute
};

struct FunctionLocal {
  std::string key, type;
  std::string start;  // a Variable's starting text
};

struct FunctionRecord {
  std::vector<FunctionLocal> parameters, variables;
  std::vector<Action> actions;
};

struct Formula {
  NodePtr expr;
  int line = 0;
};

struct VarDef {
  std::string type = "String";
  Value start;
  int line = 0;
};

class Program {
 public:
  Program() = default;
  Program(Program&&) = default;
  Program& operator=(Program&&) = default;
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // Reads the text; a definition the stand-in cannot execute, an unknown
  // function, a formula loop or a reference to a missing definition is an error
  // naming the definition and line.
  static Res<Program> load(std::string_view text);

  const Def* find(std::string_view kind, std::string_view name) const;
  const Def& need(std::string_view kind, std::string_view name, const Def& from, int line) const;
  const Formula* formula(const std::string& key) const;
  const std::map<std::string, VarDef>& variables() const { return variables_; }
  const FunctionRecord& function(const Def& d) const { return functions_.at(&d); }
  const std::vector<Action>& actions(const Def& function) const { return functions_.at(&function).actions; }
  const CollectionRecord& collection(const Def& d) const { return collections_.at(&d); }
  const ReportRecord& report(const Def& d) const { return reports_.at(&d); }
  // The parsed expression of an attribute whose value is one expression.
  const Node& expr(const Attr& a) const;

 private:
  void read(std::string_view text);
  void compile();
  void compileFunction(const Def& d);
  void checkFormulaLoops() const;
  void makeRecords();
  Held throughUse(const Def& field, std::string_view key) const;
  void recordField(const Def& d);
  void recordLine(const Def& d);
  void recordPart(const Def& d);
  void recordForm(const Def& d);
  void recordReport(const Def& d);
  void recordCollection(const Def& d);
  template <class Record>
  std::vector<const Record*> listed(const Def& d, std::initializer_list<const char*> keys, const char* kind,
                                  const std::map<const Def*, Record>& records) const;

  std::map<std::string, Def> defs_;  // "KIND:NAME" in capitals without blanks
  std::map<std::string, Formula> formulas_;
  std::map<std::string, VarDef> variables_;
  std::map<const Attr*, NodePtr> exprs_;
  std::map<const Def*, FunctionRecord> functions_;
  std::map<const Def*, FieldRecord> fields_;
  std::map<const Def*, LineRecord> lines_;
  std::map<const Def*, PartRecord> parts_;
  std::map<const Def*, FormRecord> forms_;
  std::map<const Def*, ReportRecord> reports_;
  std::map<const Def*, CollectionRecord> collections_;
};

// A TDL name as TDL compares it, without regard to case or blanks: AIB GName -> AIBGNAME.
std::string tdlKey(std::string_view name);
// Splits "a : b : c" at the colons outside double quotes and parentheses, each part trimmed.
std::vector<std::string> splitColons(std::string_view text);
std::vector<std::string> splitCommas(std::string_view text);

}  // namespace hisabot::standin
