// JSON helpers: tolerant parsing, case-insensitive member lookup, escaped output.
#include "base/json_util.h"
#include "base/text.h"

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>
#include <unordered_map>
#include <vector>

namespace {

using Members = ojson::object_t::Container;

// The object's members as a vector of name-value pairs in their order; the value must already hold
// an object, or get_ref throws.
Members& members(ojson& object) { return object.get_ref<ojson::object_t&>(); }

// Builds ordered objects by appending members: ordered_json's own parser looks
// each new name up among the members before it, which is quadratic.
class OrderedBuilder {
 public:
  // The parse result is written straight into root, which must outlive the builder.
  explicit OrderedBuilder(ojson& root) : root_(root) {}

  bool null() { return put(nullptr); }
  bool boolean(bool v) { return put(v); }
  bool number_integer(ojson::number_integer_t v) { return put(v); }
  bool number_unsigned(ojson::number_unsigned_t v) { return put(v); }
  bool number_float(ojson::number_float_t v, const ojson::string_t&) { return put(v); }
  bool string(ojson::string_t& v) { return put(std::move(v)); }
  bool binary(ojson::binary_t& v) { return put(ojson::binary(std::move(v))); }
  bool start_object(std::size_t) { return open(ojson::object()); }
  // The member goes in with a null value at once, so slot() finds it as the newest member and
  // fills it.
  bool key(ojson::string_t& name) {
    members(*open_.back()).emplace_back(std::move(name), nullptr);
    return true;
  }
  // Repeated names are folded only when the object closes, once all its members are known, so each
  // object costs one pass with a hash map instead of one lookup per member.
  bool end_object() {
    mergeRepeatedNames(members(*open_.back()));
    open_.pop_back();
    return true;
  }
  bool start_array(std::size_t) { return open(ojson::array()); }
  bool end_array() {
    open_.pop_back();
    return true;
  }
  // Returning false stops sax_parse, which then returns false; the message is kept for parseJson.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    error_ = e.what();
    return false;
  }
  const std::string& error() const { return error_; }

 private:
  // Where the next value goes: the root, the newest member of the open object, or a new array element.
  ojson& slot() {
    if (open_.empty()) return root_;
    ojson& top = *open_.back();
    if (top.is_object()) return members(top).back().second;
    // An array gets a fresh null element for each value, which the caller then assigns into.
    top.get_ref<ojson::array_t&>().emplace_back();
    return top.back();
  }
  bool put(ojson value) {
    slot() = std::move(value);
    return true;
  }
  // The pointer is taken after the container is assigned into its slot in the parent, so values
  // that follow land inside it.
  bool open(ojson container) {
    ojson& s = slot();
    s = std::move(container);
    open_.push_back(&s);
    return true;
  }
  // Example: a:1, b:2, a:3 moves the third value into the first member and marks the third,
  // leaving a:3, b:2. The map's views point at names in `list`, which stay in place until the
  // swap.
  static void mergeRepeatedNames(Members& list) {
    std::unordered_map<std::string_view, size_t> first;
    std::vector<bool> repeated(list.size());
    bool any = false;
    for (size_t i = 0; i < list.size(); ++i) {
      auto [it, fresh] = first.emplace(list[i].first, i);
      if (fresh) continue;
      list[it->second].second = std::move(list[i].second);
      repeated[i] = any = true;
    }
    // With no repeated name the list is left as it is.
    if (!any) return;
    Members kept;
    for (size_t i = 0; i < list.size(); ++i) {
      if (!repeated[i]) kept.emplace_back(list[i].first, std::move(list[i].second));
    }
    list.swap(kept);
  }

  ojson& root_;
  std::vector<ojson*> open_;  // only the innermost container grows, so these stay valid
  std::string error_;
};

}  // namespace

ojson parseJson(std::string_view text, std::string* error) {
  ojson root;
  OrderedBuilder builder(root);
  if (ojson::sax_parse(text.begin(), text.end(), &builder)) return root;
  if (error) *error = builder.error();
  // A discarded value rather than null, so callers can tell a failure from the JSON literal null.
  return ojson(ojson::value_t::discarded);
}

// One pass: an exact name returns at once, while each case-insensitive match overwrites `folded`,
// so the last wins; looking up "id" among "ID" then "Id" gives the value of "Id".
const ojson* findMember(const ojson& object, std::string_view name) {
  if (!object.is_object()) return nullptr;
  const ojson* folded = nullptr;
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (it.key() == name) return &it.value();
    if (equalFoldAscii(it.key(), name)) folded = &it.value();
  }
  return folded;
}

std::string jsonText(const ojson& value, int indent) {
  // The replace handler turns invalid UTF-8 into U+FFFD instead of throwing; with ensure_ascii off
  // other characters stay as UTF-8 bytes, so U+2028 and U+2029 must be caught below as their three
  // bytes.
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
