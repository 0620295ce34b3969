// Request bodies as TallyPrime writes a report's XML export, and the reply records it reads back.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "intake/rows.h"
#include "platform/err.h"
#include "tools/standin/addon_defs.h"
#include "tools/standin/tdl_expr.h"

namespace standin {

// How Tally lays out one export. The default is Tally's plain XML: CRLF line
// ends, tab indentation, UTF-8 without a mark or declaration.
struct BodyStyle {
  bool indent = true;
  bool utf16 = false;  // UTF-16LE
  bool bom = false;
  bool declaration = false;
};

// What a request report's lines are filled from: Tally's variables for lines
// written once, the company's rows for lines repeated over a collection.
struct ExportSource {
  const TallyVars& vars;
  const datasetRows* rows = nullptr;
};

// The dataset that each of the add-on's source collections yields in the stand-in.
std::string datasetOfCollection(const std::string& collection);

// The report's XML export: the ENVELOPE root, a line's element (its XML tag;
// none without one) around the line's fields, each field an element named by
// its XML tag or, without one, by its name in capitals without blanks.
// A repeated field takes the row's value of the tag its name stands for
// (AIB GName -> GNAME). Reserved names go out with Tally's U+0004 prefix.
Res<std::string> exportBody(const Exchange& ex, const AddonDefs& defs, const ExportSource& src,
                            const BodyStyle& style);

// The elements named `record` under the reply's ENVELOPE, each as its child
// elements' names (upper case) and unescaped texts, as Tally's XML Object Path reads them.
using Record = std::map<std::string, std::string>;
std::vector<Record> replyRecords(std::string_view reply, std::string_view record);

}  // namespace standin
