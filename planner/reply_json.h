// Reading provider replies the way a decoder into a record does.
#pragma once

#include <string>
#include <string_view>

#include "base/err.h"
#include "base/json_util.h"

namespace hisabot::planner {

// One JSON value from the whole text; the error is the parser's message.
Res<ojson> parseStrict(std::string_view text);

// A record is an object; null decodes as an empty record. Anything else is an error.
Err expectObject(const ojson& value, std::string_view what);

// The member `name` (exact name first, else any letter case) when it is an
// array; null when missing or null; an error for any other type.
Res<const ojson*> arrayMember(const ojson& object, std::string_view name);

// Reads a text: missing or null leaves `out` unchanged; another type is an error.
Err readText(const ojson& object, std::string_view name, std::string& out);
Err readTextValue(const ojson& value, std::string_view what, std::string& out);

// Reads a true/false member the same way.
Err readFlag(const ojson& object, std::string_view name, bool& out);

}  // namespace hisabot::planner
