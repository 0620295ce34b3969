// The add-on loaded as TallyPrime loads it: definitions with their lines, alterations, system formulas and variables.
#pragma once

#include <map>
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
  std::vector<NodePtr> args;
  int line = 0;
  size_t jump = 0;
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
  const std::vector<Action>& actions(const Def& function) const { return actions_.at(&function); }
  // The parsed expression of an attribute whose value is one expression.
  const Node& expr(const Attr& a) const;

 private:
  void read(std::string_view text);
  void compile();
  void compileFunction(const Def& d);
  void checkFormulaLoops() const;

  std::map<std::string, Def> defs_;  // "KIND:NAME" in capitals without blanks
  std::map<std::string, Formula> formulas_;
  std::map<std::string, VarDef> variables_;
  std::map<const Def*, std::vector<Action>> actions_;
  std::map<const Attr*, NodePtr> exprs_;
};

// A TDL name as TDL compares it, without regard to case or blanks: AIB GName -> AIBGNAME.
std::string tdlKey(std::string_view name);
// Splits "a : b : c" at the colons outside double quotes and parentheses, each part trimmed.
std::vector<std::string> splitColons(std::string_view text);
std::vector<std::string> splitCommas(std::string_view text);

}  // namespace hisabot::standin
