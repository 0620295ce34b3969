// JSON helpers: tolerant parsing, case-insensitive member lookup, escaped output.
#include "bridge/json_util.h"

#include <algorithm>
#include <cctype>

namespace {

bool equalFold(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

ojson parseJson(std::string_view text) { return ojson::parse(text.begin(), text.end(), nullptr, false); }

const ojson* findMember(const ojson& object, std::string_view name) {
  if (!object.is_object()) return nullptr;
  const ojson* folded = nullptr;
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (it.key() == name) return &it.value();
    if (equalFold(it.key(), name)) folded = &it.value();
  }
  return folded;
}

std::string jsonText(const ojson& value, int indent) {
  std::string raw = value.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
  std::string out;
  out.reserve(raw.size());
  // Outside strings JSON text never holds these characters, so replacing them everywhere is safe.
  for (size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (c == '<') out += "\\u003c";
    else if (c == '>') out += "\\u003e";
    else if (c == '&') out += "\\u0026";
    else if (c == '\xE2' && i + 2 < raw.size() && raw[i + 1] == '\x80' && (raw[i + 2] == '\xA8' || raw[i + 2] == '\xA9')) {
      out += raw[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else out += c;
  }
  return out;
}
