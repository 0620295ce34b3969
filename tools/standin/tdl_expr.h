// The small part of TDL's expression language that the add-on's requests and addresses use.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "platform/err.h"
#include "tools/standin/addon_defs.h"

namespace standin {

// Tally's variables as the add-on reads them: texts, and dates held as YYYY-MM-DD.
struct TallyVars {
  std::map<std::string, std::string> texts;
  std::map<std::string, std::string> dates;
};

// Evaluates a Set As or Remote URL expression: "text", ##Var, @@Formula, a + b,
// (a), $$MachineDate, $$String:x[:UniversalDate], $$StringFindAndReplace:x:"a":"b".
// Anything else is an error, so that an add-on change the stand-in does not
// understand fails loudly instead of posting something Tally would not.
Res<std::string> evalTdl(std::string_view expr, const TallyVars& vars, const AddonDefs& defs);

// Tally's renderings of a date: 20240401 and 1-Apr-2024.
std::string universalDate(const std::string& iso);
std::string displayDate(const std::string& iso);
// The date that Tally's $$Date reads from the bridge's 1-Apr-2024, as YYYY-MM-DD; "" when unreadable.
std::string dateFromTally(std::string_view text);

}  // namespace standin
