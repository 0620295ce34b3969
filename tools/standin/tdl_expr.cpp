// Evaluating the add-on's request expressions and Tally's date renderings.
#include "tools/standin/tdl_expr.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "intake/text_util.h"

namespace standin {
namespace {

// Month abbreviations indexed by month number minus one; displayDate writes them, and
// dateFromTally matches them case-insensitively.
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The terms of a + b + c, split outside quotes and parentheses.
std::vector<std::string_view> terms(std::string_view expr) {
  std::vector<std::string_view> out;
  // depth counts open parentheses and quoted toggles on each '"', so a '+' inside (a + b) or "x+y"
  // stays in its term; "(a + b) + \"c+d\"" gives the two terms (a + b) and "c+d".
  int depth = 0;
  bool quoted = false;
  size_t start = 0;
  for (size_t i = 0; i < expr.size(); ++i) {
    char c = expr[i];
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    if (c == '(') ++depth;
    if (c == ')') --depth;
    if (c == '+' && depth == 0) {
      out.push_back(trimSpace(expr.substr(start, i - start)));
      start = i + 1;
    }
  }
  // The text after the last '+' is always a term, so an empty expression or a trailing '+' yields
  // an empty term, which evalTerm reports as unknown.
  out.push_back(trimSpace(expr.substr(start)));
  return out;
}

// Every construct the evaluator does not recognise ends here, with an empty value and an error
// that quotes the text.
Res<std::string> unknown(std::string_view expr) {
  return {{}, errorf("the stand-in cannot evaluate " + std::string(expr))};
}

class Evaluator {
 public:
  Evaluator(const TallyVars& vars, const AddonDefs& defs) : vars_(vars), defs_(defs) {}

  // Term texts are concatenated in order, and the first failing term returns its error before
  // later terms are evaluated; "\"a\" + \"b\"" gives "ab".
  Res<std::string> eval(std::string_view expr) {
    std::string out;
    for (auto term : terms(expr)) {
      auto v = evalTerm(term);
      if (!v.ok()) return v;
      out += v.val;
    }
    return {out, {}};
  }

 private:
  // A date operand: ##DateVar or $$MachineDate, as YYYY-MM-DD; "" when the term is no date.
  std::string dateOf(std::string_view term) const {
    // $$MachineDate is read from the dates map under the lowercase key "machinedate".
    if (equalFoldAscii(term, "$$MachineDate")) return vars_.dates.at("machinedate");
    if (term.substr(0, 2) == "##") {
      // The variable name is lowercased before lookup, so ##SVToDate and ##svtodate find the same
      // entry.
      auto it = vars_.dates.find(lowerAscii(term.substr(2)));
      if (it != vars_.dates.end()) return it->second;
    }
    return "";
  }

  Res<std::string> evalTerm(std::string_view term) {
    // A parenthesised term is evaluated again as a whole expression, recursing through eval and
    // terms.
    if (term.size() >= 2 && term.front() == '(' && term.back() == ')') return eval(term.substr(1, term.size() - 2));
    if (term.size() >= 2 && term.front() == '"' && term.back() == '"') {
      return {std::string(term.substr(1, term.size() - 2)), {}};
    }
    // The formula's text comes from the add-on definitions and is evaluated recursively; an empty
    // text counts as undefined.
    if (term.substr(0, 2) == "@@") {
      std::string f = defs_.formula(std::string(term.substr(2)));
      if (f.empty()) return {{}, errorf("formula " + std::string(term) + " is not defined")};
      return eval(f);
    }
    if (term.substr(0, 2) == "##") {
      // A date variable wins over a text variable of the same name and renders like 1-Apr-2024.
      if (std::string d = dateOf(term); !d.empty()) return {displayDate(d), {}};
      auto it = vars_.texts.find(lowerAscii(term.substr(2)));
      if (it == vars_.texts.end()) return unknown(term);
      return {it->second, {}};
    }
    if (term.substr(0, 2) != "$$") return unknown(term);
    auto args = splitColons(term);
    if (equalFoldAscii(args[0], "$$String") && (args.size() == 2 || args.size() == 3)) {
      std::string d = dateOf(args[1]);
      // With two parts a non-date operand is evaluated as an ordinary term; with three, only a
      // date operand is accepted.
      if (d.empty()) return args.size() == 2 ? evalTerm(args[1]) : unknown(term);
      if (args.size() == 2) return {displayDate(d), {}};
      if (equalFoldAscii(args[2], "UniversalDate")) return {universalDate(d), {}};
      return unknown(term);
    }
    if (equalFoldAscii(args[0], "$$StringFindAndReplace") && args.size() == 4) {
      auto text = evalTerm(args[1]);
      auto find = evalTerm(args[2]);
      auto with = evalTerm(args[3]);
      // An empty search string would match at the same position forever, so it is refused.
      if (!text.ok() || !find.ok() || !with.ok() || find.val.empty()) return unknown(term);
      std::string out;
      // Scanning resumes after each match, so inserted text is never searched again; "a-b-c" with
      // "-" replaced by "/" gives "a/b/c".
      for (size_t pos = 0;;) {
        size_t hit = text.val.find(find.val, pos);
        out += text.val.substr(pos, hit == std::string::npos ? std::string::npos : hit - pos);
        if (hit == std::string::npos) break;
        out += with.val;
        pos = hit + find.val.size();
      }
      return {out, {}};
    }
    return unknown(term);
  }

  const TallyVars& vars_;
  const AddonDefs& defs_;
};

}  // namespace

Res<std::string> evalTdl(std::string_view expr, const TallyVars& vars, const AddonDefs& defs) {
  // Each call trims the expression and builds a fresh Evaluator that only borrows vars and defs.
  return Evaluator(vars, defs).eval(trimSpace(expr));
}

std::string universalDate(const std::string& iso) {
  // Relies on the fixed YYYY-MM-DD positions; 2024-04-01 gives 20240401, and any other length
  // gives "".
  return iso.size() == 10 ? iso.substr(0, 4) + iso.substr(5, 2) + iso.substr(8, 2) : "";
}

std::string displayDate(const std::string& iso) {
  if (iso.size() != 10) return "";
  // atoi drops leading zeros, so 2024-04-01 gives day 1 and the text 1-Apr-2024.
  int month = std::atoi(iso.substr(5, 2).c_str());
  if (month < 1 || month > 12) return "";
  return std::to_string(std::atoi(iso.substr(8, 2).c_str())) + "-" + kMonths[month - 1] + "-" + iso.substr(0, 4);
}

std::string dateFromTally(std::string_view text) {
  int day = 0, year = 0;
  char mon[4] = {};
  std::string s(text);
  // %3[A-Za-z] reads at most three letters, which mon holds with its terminator; the day is
  // checked only against 1..31, not the month's length.
  if (std::sscanf(s.c_str(), "%d-%3[A-Za-z]-%d", &day, mon, &year) != 3 || day < 1 || day > 31 || year < 1900) {
    return "";
  }
  for (int m = 0; m < 12; ++m) {
    // "1-apr-2024" matches Apr at m = 3 and gives 2024-04-01.
    if (equalFoldAscii(mon, kMonths[m])) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", year, m + 1, day);
      return buf;
    }
  }
  return "";
}

}  // namespace standin
