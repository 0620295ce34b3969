// Typed reading of provider replies with decoder-style errors.
#include "planner/reply_json.h"

#include <nlohmann/json.hpp>

namespace hisabot::planner {

namespace {

// A lower-case vowel start gives "an": "object" gives "an object", "string" gives "a string"; an
// empty kind gets "a ".
std::string withArticle(std::string_view kind) {
  const bool vowel = !kind.empty() && std::string_view("aeiou").find(kind.front()) != std::string_view::npos;
  return (vowel ? "an " : "a ") + std::string(kind);
}

// Booleans are named "yes/no value", the same words readFlag uses for the expected type; other
// kinds use the library's own name, such as "number" or "array".
std::string kindOf(const ojson& v) {
  if (v.is_boolean()) return "yes/no value";
  return v.type_name();
}

// For a number in place of a string: "\"name\" is a number where a string was expected".
Err mismatch(const ojson& v, std::string_view what, std::string_view type) {
  return errorf(std::string(what) + " is " + withArticle(kindOf(v)) + " where " + withArticle(type) + " was expected");
}

}  // namespace

Res<ojson> parseStrict(std::string_view text) {
  std::string what;
  ojson value = parseJson(text, &what);
  if (!value.is_discarded()) return value;
  auto tag = what.find("] ");  // drop the "[json.exception.parse_error.101] " prefix
  if (tag != std::string::npos) what.erase(0, tag + 2);
  // The parser quotes the token it stopped in, which can be megabytes of reply.
  auto quote = what.find("; last read:");
  if (quote != std::string::npos) what.erase(quote);
  return errorf(what);
}

Err expectObject(const ojson& value, std::string_view what) {
  if (value.is_object() || value.is_null()) return {};
  return mismatch(value, what, "object");
}

Res<const ojson*> arrayMember(const ojson& object, std::string_view name) {
  const ojson* v = findMember(object, name);
  // Missing and null both give a null pointer with no error, so a caller must check the pointer
  // before reading the list.
  if (!v || v->is_null()) return nullptr;
  if (!v->is_array()) return mismatch(*v, "\"" + std::string(name) + "\"", "list");
  return v;
}

Err readTextValue(const ojson& value, std::string_view what, std::string& out) {
  if (value.is_null()) return {};
  if (!value.is_string()) return mismatch(value, what, "string");
  // out is written only for a string, so a value set before survives a null or missing member.
  out = value.get<std::string>();
  return {};
}

Err readText(const ojson& object, std::string_view name, std::string& out) {
  const ojson* v = findMember(object, name);
  // The member's name is quoted for the message; a missing member is no error.
  return v ? readTextValue(*v, "\"" + std::string(name) + "\"", out) : Err{};
}

Err readFlag(const ojson& object, std::string_view name, bool& out) {
  const ojson* v = findMember(object, name);
  if (!v || v->is_null()) return {};
  if (!v->is_boolean()) return mismatch(*v, "\"" + std::string(name) + "\"", "yes/no value");
  out = v->get<bool>();
  return {};
}

}  // namespace hisabot::planner
