// TDL expressions: parsed once into a tree, evaluated over a context of variables, formulas and objects.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tools/company/objects.h"

namespace hisabot::standin {

using company::Kind;
using company::Value;

// A fault in the add-on or in what the stand-in can know; thrown inside the
// interpreter only and turned into an Err at its public entry points.
struct TdlFault {
  std::string msg;
};
[[noreturn]] inline void fault(std::string msg) { throw TdlFault{std::move(msg)}; }

struct Node;
using NodePtr = std::shared_ptr<const Node>;

// What an expression reads: ##variables, @@formulas, $methods of the current
// object (`up` levels of ".." above it) or of a named company, and what
// Tally's functions need.
class Context {
 public:
  virtual ~Context() = default;
  virtual Value variable(const std::string& key) = 0;
  virtual Value formula(const std::string& key) = 0;
  virtual Value method(int up, const std::string& key) = 0;
  // $key:Company:name, a method of the company so named.
  virtual Value companyMethod(const std::string& company, const std::string& key) = 0;
  // The predefined voucher type a type name descends from; "" when unknown.
  virtual std::string baseType(const std::string& typeName) = 0;
  // A balance method of the current object (`up` levels above it) as on `day`: a closing one at the
  // day's end ($$ToValue), an opening one at its start ($$FromValue).
  virtual Value methodOn(int up, const std::string& key, const std::string& day, bool closing) = 0;
  virtual std::string machineDate() = 0;
  // Whether $$NumValue drops the sign of a debit or a credit on this host.
  virtual bool numValueDropsSign() = 0;
};

// Parses one expression; a syntax error or an unknown $$function is a TdlFault.
NodePtr parseExpr(std::string_view text);
// Parses "a : b : c", each part an expression (the arguments of Call, Msg Box).
std::vector<NodePtr> parseList(std::string_view text);
Value evaluate(const Node& node, Context& ctx);

// The formula names an expression refers to with @@, in capitals without blanks.
void formulasOf(const Node& node, std::vector<std::string>& out);

// $$String's renderings of a value, and an export field's rendering by its Type.
std::string asText(const Value& v);
std::string fieldText(const Value& v, std::string_view fieldType);

// Tally's renderings of a date: 20240401 and 1-Apr-2024; and $$Date's reading of
// 1-Apr-2024 or 01/04/2024 as YYYY-MM-DD ("" when unreadable).
std::string universalDate(const std::string& iso);
std::string displayDate(const std::string& iso);
std::string dateFromTally(std::string_view text);

// The Tally functions the stand-in knows, one line each: name and meaning.
std::vector<std::pair<std::string, std::string>> functionTable();

}  // namespace hisabot::standin
