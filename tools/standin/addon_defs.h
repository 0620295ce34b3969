// The add-on's request reports and bridge collections, read out of its TDL text the way Tally would load them.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/err.h"

namespace standin {

// One field of a request line: its definition name, XML tag (empty when the
// add-on gives none) and the Set As expression.
struct ExportField {
  std::string name;
  std::string tag;
  std::string setAs;
};

// One line of a request report; `repeatOver` names the collection the line is
// repeated for, empty for a line written once.
struct ExportLine {
  std::string name;
  std::string tag;
  std::string repeatOver;
  std::vector<ExportField> fields;
};

// A collection that posts a report to the bridge and reads one kind of record back.
struct Exchange {
  std::string report;
  std::string urlFormula;  // the Remote URL expression
  std::string record;      // the element the XML Object Path selects
  std::vector<ExportLine> lines;
};

class AddonDefs {
 public:
  // Reads every definition; fails when a bridge collection or its report is incomplete.
  static Res<AddonDefs> read(std::string_view tdl);

  // The exchange of a collection such as "AIB Plan" or "AIB SendGrp".
  Res<Exchange> exchange(const std::string& collection) const;
  // The expression of a [System: Formula] entry, or "" when there is none.
  std::string formula(const std::string& name) const;

 private:
  using Attributes = std::vector<std::pair<std::string, std::string>>;
  // "Kind: Name" -> attributes in order; a definition given twice keeps both halves.
  std::map<std::string, Attributes> defs_;
  std::map<std::string, std::string> formulas_;

  const Attributes* find(const std::string& kind, const std::string& name) const;
  std::string first(const std::string& kind, const std::string& name, const std::string& attr) const;
  std::vector<std::string> all(const std::string& kind, const std::string& name, const std::string& attr) const;
  Res<ExportLine> line(const std::string& name, const std::string& repeatOver) const;
};

// A TDL name as TDL compares it, without regard to case or blanks: AIB GName -> AIBGNAME.
std::string tdlKey(std::string_view name);

// Splits "a : b : c" at the colons outside double quotes, each part trimmed.
std::vector<std::string> splitColons(std::string_view text);

}  // namespace standin
