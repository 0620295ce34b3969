// Parsing and evaluating TDL expressions, and the table of Tally functions the add-on calls.
#include "tools/standin/tdl_eval.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>

#include "base/text.h"
#include "grid/format.h"

namespace hisabot::standin {
namespace {

// Indexed by month minus one. Both displayDate and dateFromTally use these spellings.
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// ---------------------------------------------------------------- functions

using Args = std::vector<Value>;
// The parser checks the argument count against minArgs and maxArgs. A dated entry has no run;
// evaluate answers it through the context's methodOn.
struct Function {
  int minArgs, maxArgs;
  std::string meaning;
  std::function<Value(const Args&, Context&)> run;  // empty for the dated readers below
  // $$ToValue and $$FromValue: the second argument is a method read as on the first, a date.
  enum class Dated { No, Closing, Opening } dated = Dated::No;
};

// Fixed decimals with no grouping: number(1234.5, 2) gives "1234.50".
std::string number(double n, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, n);
  return buf;
}

// A quantity shows as many decimals as it has, none when whole.
int decimalsOf(double n) { return n == std::floor(n) ? 0 : 2; }

// Takes the leading number of the trimmed text, so "12 Nos" gives 12, and text with no leading
// number gives 0.
double numberIn(const std::string& text) { return std::atof(std::string(trimSpace(text)).c_str()); }

Value logical(bool b) { return Value::ofLogical(b); }

Value isBase(const char* base, const Args& a, Context& ctx) {
  return logical(ctx.baseType(asText(a[0])) == base);
}

// Keeps letters, digits and "-_.~", and writes every other byte as %XX in upper-case hex. A space
// becomes %20, and each byte of a multi-byte UTF-8 character is encoded separately.
std::string percentEncoded(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

// An empty search text returns the text unchanged. The search resumes after the inserted text, so
// a replacement that contains the search text cannot loop: replacing "a" with "aa" in "aa" gives
// "aaaa".
std::string replaced(std::string text, const std::string& find, const std::string& with) {
  if (find.empty()) return text;
  for (size_t pos = text.find(find); pos != std::string::npos; pos = text.find(find, pos + with.size())) {
    text.replace(pos, find.size(), with);
  }
  return text;
}

// Built once, on first use. Keys are the methodKey form of each name, the same form call() looks
// names up by.
const std::map<std::string, Function>& functions() {
  static const std::map<std::string, Function> table = [] {
    std::map<std::string, Function> t{
      {"STRING",
       {1, 2, "a value as Tally's text; a date in UniversalDate form with that second argument",
        [](const Args& a, Context&) {
          // With one argument, the value's display text from asText.
          if (a.size() == 1) return Value::ofText(asText(a[0]));
          // The only two-argument form accepted is a date with the UniversalDate symbol; anything
          // else faults.
          if (a[0].kind == Kind::Date && equalFoldAscii(a[1].text, "UniversalDate")) {
            return Value::ofText(universalDate(a[0].text));
          }
          fault("$$String cannot render this value in the form " + a[1].text);
        }}},
      {"STRINGFINDANDREPLACE",
       {3, 3, "the text with every occurrence of the second text replaced by the third",
        [](const Args& a, Context&) { return Value::ofText(replaced(asText(a[0]), asText(a[1]), asText(a[2]))); }}},
      {"PERCENCODE",
       {1, 1, "the text percent-encoded for a URL",
        [](const Args& a, Context&) { return Value::ofText(percentEncoded(asText(a[0]))); }}},
      {"NUMVALUE",
       {1, 1, "the number an amount or text holds",
        [](const Args& a, Context& ctx) {
          // Text is parsed and given 2 decimals, an amount keeps 2 decimals, and any other value
          // keeps its own. When the context says so, a negative result is made positive.
          Value v = a[0].kind == Kind::Text ? Value::ofNumber(numberIn(a[0].text), 2)
                                            : Value::ofNumber(a[0].num, a[0].kind == Kind::Amount ? 2 : a[0].decimals);
          if (ctx.numValueDropsSign() && v.num < 0) v.num = -v.num;
          return v;
        }}},
      {"NUMBER",
       {1, 1, "the number a quantity or text holds",
        [](const Args& a, Context&) {
          double n = a[0].kind == Kind::Text ? numberIn(a[0].text) : a[0].num;
          // Decimals follow the value unless it is an amount: 3 shows as "3", while 2.5 shows with
          // two decimals as "2.50".
          return Value::ofNumber(n, a[0].kind == Kind::Amount ? 2 : decimalsOf(n));
        }}},
      {"ISDR",
       {1, 1, "whether an amount is a debit (negative in Tally's sign)",
        [](const Args& a, Context&) {
          // Plain numbers are accepted too. A negative value counts as a debit.
          if (a[0].kind != Kind::Amount && a[0].kind != Kind::Number) fault("$$IsDr needs an amount");
          return logical(a[0].num < 0);
        }}},
      {"ISEMPTY",
       {1, 1, "whether a value is empty: no text, a zero amount or quantity, no date",
        [](const Args& a, Context&) { return logical(a[0].isEmpty()); }}},
      {"MACHINEDATE",
       {0, 0, "the computer's date", [](const Args&, Context& ctx) { return Value::ofDate(ctx.machineDate()); }}},
      {"DATE",
       {1, 1, "the date a text such as 1-Apr-2024 or 01/04/2024 names",
        [](const Args& a, Context&) {
          // A date passes through unchanged. Text that dateFromTally cannot read gives a date with
          // empty text.
          return a[0].kind == Kind::Date ? a[0] : Value::ofDate(dateFromTally(asText(a[0])));
        }}},
      // The form public add-ons use for a balance as on a period's end or start:
      // $$ToValue:##SVToDate:$ClosingBalance and $$FromValue:##SVFromDate:$OpeningBalance.
      {"TOVALUE", {2, 2, "a closing method of the object as on the end of the date", nullptr, Function::Dated::Closing}},
      {"FROMVALUE", {2, 2, "an opening method of the object as on the start of the date", nullptr, Function::Dated::Opening}},
      {"DUEDATEBYDATE",
       {1, 1, "the due date a bill's credit period gives",
        [](const Args& a, Context&) {
          // Returns its date argument unchanged.
          if (a[0].kind != Kind::Date) fault("$$DueDateByDate needs a due date");
          return a[0];
        }}},
  };
    // $$IsSales and its kin ask which predefined type a voucher type descends from.
    for (const char* base : {"Sales", "Purchase", "Credit Note", "Debit Note", "Receipt", "Payment", "Contra",
                             "Journal"}) {
      // The key is "IS" followed by the methodKey of the base name. base points to a string
      // literal, so the lambda's copy of the pointer stays valid.
      t["IS" + company::methodKey(base)] = {1, 1, std::string("whether a voucher type is ") + base + " or made under it",
                               [base](const Args& a, Context& c) { return isBase(base, a, c); }};
    }
    return t;
  }();
  return table;
}

// ---------------------------------------------------------------- tokens

enum class Tok { End, Text, Num, Word, Method, Var, Formula, Func, Op, Colon, LParen, RParen };

struct Token {
  Tok kind;
  std::string text;
  int up = 0;  // levels of ".." before a method
};

// A '.' counts as a name character, so a dotted name reads as one token.
bool nameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.'; }

// The checks run in a set order: "$$" before "$", and the two-character operators before the
// one-character ones. Without that order, "$$Date" would read as a method and "<=" as two
// operators.
std::vector<Token> tokens(std::string_view s) {
  std::vector<Token> out;
  size_t i = 0;
  auto name = [&](size_t from) {
    size_t end = from;
    while (end < s.size() && nameChar(s[end])) ++end;
    if (end == from) fault("a name is missing in " + std::string(s));
    std::string n(s.substr(from, end - from));
    i = end;
    return n;
  };
  while (i < s.size()) {
    char c = s[i];
    if (c == ' ' || c == '\t') {
      ++i;
    } else if (c == '"') {
      // Quotes have no escape: a text ends at the next double quote.
      size_t end = s.find('"', i + 1);
      if (end == std::string_view::npos) fault("an unclosed quote in " + std::string(s));
      out.push_back({Tok::Text, std::string(s.substr(i + 1, end - i - 1))});
      i = end + 1;
    } else if (s.substr(i, 2) == "$$") {
      out.push_back({Tok::Func, name(i + 2)});
    } else if (c == '$') {
      int up = 0;
      size_t at = i + 1;
      // Each ".." before a method's name raises up by one, so "$..Name" has up 1.
      while (s.substr(at, 2) == "..") {
        ++up;
        at += 2;
      }
      Token t{Tok::Method, name(at), up};
      out.push_back(t);
    } else if (s.substr(i, 2) == "##") {
      out.push_back({Tok::Var, name(i + 2)});
    } else if (s.substr(i, 2) == "@@") {
      out.push_back({Tok::Formula, name(i + 2)});
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      size_t end = i;
      while (end < s.size() && (std::isdigit(static_cast<unsigned char>(s[end])) || s[end] == '.')) ++end;
      out.push_back({Tok::Num, std::string(s.substr(i, end - i))});
      i = end;
    } else if (std::isalpha(static_cast<unsigned char>(c))) {
      out.push_back({Tok::Word, name(i)});
    } else if (c == ':') {
      out.push_back({Tok::Colon, ":"});
      ++i;
    } else if (c == '(') {
      out.push_back({Tok::LParen, "("});
      ++i;
    } else if (c == ')') {
      out.push_back({Tok::RParen, ")"});
      ++i;
    } else if (s.substr(i, 2) == "<=" || s.substr(i, 2) == ">=" || s.substr(i, 2) == "<>") {
      out.push_back({Tok::Op, std::string(s.substr(i, 2))});
      i += 2;
    } else if (std::string_view("+-*/=<>").find(c) != std::string_view::npos) {
      out.push_back({Tok::Op, std::string(1, c)});
      ++i;
    } else {
      // Any other character, such as ',' or a lone '#', faults.
      fault(std::string("the character '") + c + "' in " + std::string(s));
    }
  }
  // The End token lets peek stay in range after the last real token.
  out.push_back({Tok::End, ""});
  return out;
}

}  // namespace

// ---------------------------------------------------------------- tree

enum class NodeKind { Literal, Word, Method, CompanyMethod, Var, Formula, Call, Unary, Binary, If };

// kids by kind: a company method has one (its company name), a call has its arguments, a unary
// node has one, a binary node has two, and If has three (condition, then, else).
struct Node {
  NodeKind kind;
  Value literal;
  std::string name;  // key of a method, variable, formula or function; the operator
  int up = 0;
  const Function* fn = nullptr;
  std::vector<NodePtr> kids;
};

namespace {

// Precedence from lowest to highest: If, OR, AND, NOT, one comparison, + and -, * and /, unary
// minus, operand. Each level calls the next one up.
class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text), toks_(tokens(text)) {}

  NodePtr whole() {
    NodePtr n = expr();
    if (peek().kind != Tok::End) fault("unexpected " + peek().text + " in " + std::string(text_));
    return n;
  }
  // Reads expressions separated by colons, and faults unless the whole text is used.
  std::vector<NodePtr> list() {
    std::vector<NodePtr> out{expr()};
    while (peek().kind == Tok::Colon) {
      next();
      out.push_back(expr());
    }
    if (peek().kind != Tok::End) fault("unexpected " + peek().text + " in " + std::string(text_));
    return out;
  }

 private:
  const Token& peek() const { return toks_[pos_]; }
  // After a $method: ":Company:" and the company's name, the method of that object.
  bool namesCompany() const {
    return pos_ + 2 < toks_.size() && toks_[pos_].kind == Tok::Colon && toks_[pos_ + 1].kind == Tok::Word &&
           equalFoldAscii(toks_[pos_ + 1].text, "Company") && toks_[pos_ + 2].kind == Tok::Colon;
  }
  Token next() { return toks_[pos_++]; }
  bool keyword(const char* word) const { return peek().kind == Tok::Word && equalFoldAscii(peek().text, word); }
  bool op(const char* o) const { return peek().kind == Tok::Op && peek().text == o; }

  static NodePtr make(NodeKind k, std::string name, std::vector<NodePtr> kids) {
    auto n = std::make_shared<Node>();
    n->kind = k;
    n->name = std::move(name);
    n->kids = std::move(kids);
    return n;
  }

  // Each branch is a full expression, and Else is required.
  NodePtr expr() {
    if (!keyword("If")) return orExpr();
    next();
    NodePtr c = expr();
    if (!keyword("Then")) fault("If without Then in " + std::string(text_));
    next();
    NodePtr a = expr();
    if (!keyword("Else")) fault("If without Else in " + std::string(text_));
    next();
    return make(NodeKind::If, "", {c, a, expr()});
  }
  NodePtr orExpr() { return chain({"OR"}, &Parser::andExpr); }
  NodePtr andExpr() { return chain({"AND"}, &Parser::notExpr); }
  NodePtr notExpr() {
    if (!keyword("NOT")) return compare();
    next();
    return make(NodeKind::Unary, "NOT", {notExpr()});
  }
  // At most one comparison is taken, so in "a = b = c" the second '=' is left over and whole()
  // faults.
  NodePtr compare() {
    NodePtr n = sum();
    for (const char* o : {"=", "<>", "<=", ">=", "<", ">"}) {
      if (op(o)) {
        next();
        return make(NodeKind::Binary, o, {n, sum()});
      }
    }
    if (keyword("Starting") || keyword("Ending") || keyword("Contains") || keyword("Like")) {
      fault("the operator " + peek().text + " is not documented for the host; write an equality test");
    }
    return n;
  }
  NodePtr sum() { return chain({"+", "-"}, &Parser::product); }
  NodePtr product() { return chain({"*", "/"}, &Parser::unary); }
  // Operands joined left to right by operators of one precedence.
  NodePtr chain(std::initializer_list<const char*> ops, NodePtr (Parser::*operand)()) {
    NodePtr n = (this->*operand)();
    for (;;) {
      const char* hit = nullptr;
      for (const char* o : ops) hit = (std::isalpha(static_cast<unsigned char>(o[0])) ? keyword(o) : op(o)) ? o : hit;
      if (!hit) return n;
      next();
      n = make(NodeKind::Binary, hit, {n, (this->*operand)()});
    }
  }
  // Recurses, so "--2" evaluates to 2.
  NodePtr unary() {
    if (!op("-")) return primary(false);
    next();
    return make(NodeKind::Unary, "-", {unary()});
  }

  // An operand; in a function's argument a bare word is a symbol such as UniversalDate.
  NodePtr primary(bool argument) {
    Token t = next();
    switch (t.kind) {
      case Tok::Text: {
        auto n = make(NodeKind::Literal, "", {});
        std::const_pointer_cast<Node>(n)->literal = Value::ofText(t.text);
        return n;
      }
      case Tok::Num: {
        auto n = make(NodeKind::Literal, "", {});
        std::const_pointer_cast<Node>(n)->literal = Value::ofNumber(std::atof(t.text.c_str()));
        return n;
      }
      case Tok::LParen: {
        NodePtr inner = expr();
        if (next().kind != Tok::RParen) fault("a missing ) in " + std::string(text_));
        return inner;
      }
      case Tok::Method: {
        // Only a method with no ".." can take the company form. The operand after the three
        // skipped tokens is the expression for the company's name.
        if (t.up == 0 && namesCompany()) {
          pos_ += 3;  // ":", "Company", ":"
          return make(NodeKind::CompanyMethod, company::methodKey(t.text), {primary(false)});
        }
        auto n = make(NodeKind::Method, company::methodKey(t.text), {});
        std::const_pointer_cast<Node>(n)->up = t.up;
        return n;
      }
      case Tok::Var: return make(NodeKind::Var, company::methodKey(t.text), {});
      case Tok::Formula: return make(NodeKind::Formula, company::methodKey(t.text), {});
      case Tok::Func: return call(t.text);
      case Tok::Word:
        if (equalFoldAscii(t.text, "Yes") || equalFoldAscii(t.text, "No")) {
          auto n = make(NodeKind::Literal, "", {});
          std::const_pointer_cast<Node>(n)->literal = Value::ofLogical(equalFoldAscii(t.text, "Yes"));
          return n;
        }
        // A bare word is allowed only as a function argument and evaluates to its own text.
        if (argument) return make(NodeKind::Word, t.text, {});
        fault("the word " + t.text + " is not a value in " + std::string(text_));
      // Also reached by a ')', ':', operator or End token where an operand should stand.
      default: fault("a value is missing in " + std::string(text_));
    }
  }

  // Each argument is a single operand, so in "$$String:$A + $B" the addition applies to the call's
  // result. Colons after maxArgs arguments are left unread, and whole() then faults on them.
  NodePtr call(const std::string& name) {
    auto it = functions().find(company::methodKey(name));
    if (it == functions().end()) fault("unknown function $$" + name);
    std::vector<NodePtr> args;
    while (static_cast<int>(args.size()) < it->second.maxArgs && peek().kind == Tok::Colon) {
      next();
      args.push_back(primary(true));
    }
    if (static_cast<int>(args.size()) < it->second.minArgs) fault("$$" + name + " lacks an argument");
    // args[1] exists here because both dated functions need two arguments.
    if (it->second.dated != Function::Dated::No && args[1]->kind != NodeKind::Method) {
      fault("$$" + name + " reads a $method of the object as on a date; its second argument is not one");
    }
    auto n = make(NodeKind::Call, name, std::move(args));
    std::const_pointer_cast<Node>(n)->fn = &it->second;
    return n;
  }

  std::string_view text_;
  std::vector<Token> toks_;
  size_t pos_ = 0;
};

// Logicals count as numbers, with their truth held in num.
bool numeric(const Value& v) { return v.kind == Kind::Number || v.kind == Kind::Amount || v.kind == Kind::Logical; }

// If either side is numeric, both compare as numbers, with text parsed. Otherwise dates compare by
// their ISO text, which orders them by time, and the rest compare by display text in byte order.
int compareValues(const Value& a, const Value& b) {
  if (numeric(a) || numeric(b)) {
    double x = a.kind == Kind::Text ? numberIn(a.text) : a.num;
    double y = b.kind == Kind::Text ? numberIn(b.text) : b.num;
    return x < y ? -1 : x > y ? 1 : 0;
  }
  std::string x = a.kind == Kind::Date ? a.text : asText(a), y = b.kind == Kind::Date ? b.text : asText(b);
  return x.compare(y);
}

// "+" with any non-numeric side joins the two display texts. Dividing by zero gives 0. The result
// is an amount only when the left operand is one; otherwise it is a number with the larger decimal
// count.
Value binary(const std::string& o, const Value& a, const Value& b) {
  if (o == "+" && !(numeric(a) && numeric(b))) return Value::ofText(asText(a) + asText(b));
  if (o == "+" || o == "-" || o == "*" || o == "/") {
    if (!numeric(a) || !numeric(b)) fault("arithmetic on a text");
    double r = o == "+" ? a.num + b.num : o == "-" ? a.num - b.num : o == "*" ? a.num * b.num
                                                                            : (b.num == 0 ? 0 : a.num / b.num);
    return a.kind == Kind::Amount ? Value::ofAmount(r) : Value::ofNumber(r, std::max(a.decimals, b.decimals));
  }
  int c = compareValues(a, b);
  if (o == "=") return logical(c == 0);
  if (o == "<>") return logical(c != 0);
  if (o == "<") return logical(c < 0);
  if (o == ">") return logical(c > 0);
  if (o == "<=") return logical(c <= 0);
  return logical(c >= 0);
}

}  // namespace

// Leading and trailing spaces are trimmed before tokenising.
NodePtr parseExpr(std::string_view text) { return Parser(trimSpace(text)).whole(); }

std::vector<NodePtr> parseList(std::string_view text) { return Parser(trimSpace(text)).list(); }

// AND and OR evaluate the right side only when needed, and If evaluates only the chosen branch.
Value evaluate(const Node& n, Context& ctx) {
  switch (n.kind) {
    case NodeKind::Literal: return n.literal;
    case NodeKind::Word: return Value::ofText(n.name);
    case NodeKind::Method: return ctx.method(n.up, n.name);
    case NodeKind::CompanyMethod: return ctx.companyMethod(asText(evaluate(*n.kids[0], ctx)), n.name);
    case NodeKind::Var: return ctx.variable(n.name);
    case NodeKind::Formula: return ctx.formula(n.name);
    case NodeKind::Call: {
      if (n.fn->dated != Function::Dated::No) {
        Value day = evaluate(*n.kids[0], ctx);
        // A date value with empty text faults here, as does any other kind.
        if (day.kind != Kind::Date || day.text.empty()) fault("$$" + n.name + " needs a date, not " + asText(day));
        const Node& m = *n.kids[1];
        return ctx.methodOn(m.up, m.name, day.text, n.fn->dated == Function::Dated::Closing);
      }
      Args args;
      for (const auto& k : n.kids) args.push_back(evaluate(*k, ctx));
      return n.fn->run(args, ctx);
    }
    case NodeKind::Unary: {
      Value v = evaluate(*n.kids[0], ctx);
      if (n.name == "NOT") return logical(!v.isTrue());
      if (!numeric(v)) fault("a minus before a text");
      // The negated value keeps its kind and decimals.
      v.num = -v.num;
      return v;
    }
    case NodeKind::Binary: {
      if (n.name == "AND") return logical(evaluate(*n.kids[0], ctx).isTrue() && evaluate(*n.kids[1], ctx).isTrue());
      if (n.name == "OR") return logical(evaluate(*n.kids[0], ctx).isTrue() || evaluate(*n.kids[1], ctx).isTrue());
      return binary(n.name, evaluate(*n.kids[0], ctx), evaluate(*n.kids[1], ctx));
    }
    case NodeKind::If:
      return evaluate(*n.kids[evaluate(*n.kids[0], ctx).isTrue() ? 1 : 2], ctx);
  }
  return {};
}

// Depth first, in order of appearance, with repeats kept.
void formulasOf(const Node& n, std::vector<std::string>& out) {
  if (n.kind == NodeKind::Formula) out.push_back(n.name);
  for (const auto& k : n.kids) formulasOf(*k, out);
}

// A zero number, amount or quantity shows as empty text. A negative number gets a "(-)" prefix. An
// amount shows its size in Indian grouping with " Dr" when negative and " Cr" otherwise. A
// quantity shows its number, with decimals only when fractional, and then its unit.
std::string asText(const Value& v) {
  switch (v.kind) {
    case Kind::Text: return v.text;
    case Kind::Date: return displayDate(v.text);
    case Kind::Logical: return v.num != 0 ? "Yes" : "No";
    case Kind::Number:
      if (v.num == 0) return "";
      return (v.num < 0 ? "(-)" : "") + number(std::fabs(v.num), v.decimals);
    case Kind::Amount:
      if (v.num == 0) return "";
      return grid::indian(std::fabs(v.num)) + (v.num < 0 ? " Dr" : " Cr");
    case Kind::Quantity:
      if (v.num == 0) return "";
      return " " + number(v.num, decimalsOf(v.num)) + " " + v.text;
  }
  return "";
}

// An Amount field gets plain signed two decimals with no Dr or Cr: -1500 gives "-1500.00". Text
// passes through, and zero gives empty text.
std::string fieldText(const Value& v, std::string_view fieldType) {
  if (equalFoldAscii(fieldType, "Amount")) {
    if (!numeric(v) || v.num == 0) return v.kind == Kind::Text ? v.text : "";
    return number(v.num, 2);
  }
  if (equalFoldAscii(fieldType, "Number")) {
    if (v.kind == Kind::Text) return v.text;
    return v.num == 0 ? "" : number(v.num, v.kind == Kind::Amount ? 2 : v.decimals);
  }
  return asText(v);
}

// "2024-04-01" gives "20240401"; text of any other length gives empty text.
std::string universalDate(const std::string& iso) {
  return iso.size() == 10 ? iso.substr(0, 4) + iso.substr(5, 2) + iso.substr(8, 2) : "";
}

// "2024-04-01" gives "1-Apr-2024", with the day's leading zero dropped.
std::string displayDate(const std::string& iso) {
  if (iso.size() != 10) return "";
  int month = std::atoi(iso.substr(5, 2).c_str());
  if (month < 1 || month > 12) return "";
  return std::to_string(std::atoi(iso.substr(8, 2).c_str())) + "-" + kMonths[month - 1] + "-" + iso.substr(0, 4);
}

// Reads "01/04/2024" or "1-Apr-2024" (month name in any case) and returns "2024-04-01". A year
// below 1900, so a two-digit year, gives empty text. The day is checked only against the range 1
// to 31.
std::string dateFromTally(std::string_view text) {
  int day = 0, month = 0, year = 0;
  char mon[4] = {};
  std::string s(trimSpace(text));
  // This branch needs no body, because sscanf has already filled all three fields.
  if (std::sscanf(s.c_str(), "%d/%d/%d", &day, &month, &year) == 3) {
  } else if (std::sscanf(s.c_str(), "%d-%3[A-Za-z]-%d", &day, mon, &year) == 3) {
    for (int m = 0; m < 12; ++m) {
      if (equalFoldAscii(mon, kMonths[m])) month = m + 1;
    }
  }
  if (day < 1 || day > 31 || month < 1 || month > 12 || year < 1900) return "";
  char buf[40];  // room for any int, so the compiler sees no truncation
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", year, month, day);
  return buf;
}

// Each function's key and meaning, in key order.
std::vector<std::pair<std::string, std::string>> functionTable() {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& [name, f] : functions()) out.emplace_back(name, f.meaning);
  return out;
}

}  // namespace hisabot::standin
