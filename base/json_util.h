// JSON helpers shared by every record the bridge reads or writes.
#pragma once

// Only the declarations: the full library costs seconds in every file that includes it.
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

using ojson = nlohmann::ordered_json;

// Parses without throwing, in time linear in the text; a discarded value (and the
// parser's message in *error when given) when the text is not one JSON value.
// A name given twice in one object keeps its first place and its last value.
ojson parseJson(std::string_view text, std::string* error = nullptr);

// The member of `object` named `name`: an exact match first, else the last
// member whose name differs only in letter case. Null when there is none.
const ojson* findMember(const ojson& object, std::string_view name);

// Compact (indent < 0) or indented text with "<", ">", "&", U+2028 and U+2029
// escaped, so the output is safe inside HTML and script; invalid UTF-8 becomes U+FFFD.
std::string jsonText(const ojson& value, int indent = -1);
