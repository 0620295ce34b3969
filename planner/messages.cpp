// The message table and the choice of its language.
#include "planner/messages.h"

#include <map>
#include <utility>

#include "base/text.h"
#include "base/utf8.h"

namespace hisabot::planner {

std::string_view messagesText();

namespace {

using Table = std::map<std::pair<std::string, Lang>, std::string, std::less<>>;

Table readMessages(std::string_view text) {
  Table table;
  std::string key;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = trimSpace(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[' && line.back() == ']') {
      key = std::string(line.substr(1, line.size() - 2));
      continue;
    }
    Lang lang = line.starts_with("hi:") ? Lang::hi : Lang::en;
    std::string& out = table[{key, lang}];
    out += (out.empty() ? "" : "\n") + std::string(trimSpace(line.substr(3)));
  }
  return table;
}

const Table& messages() {
  static const Table table = readMessages(messagesText());
  return table;
}

}  // namespace

Lang commandLang(std::string_view command) {
  for (size_t pos = 0; pos < command.size();) {
    Rune r = decodeRune(command, pos);
    if (isDevanagari(r.cp)) return Lang::hi;
    pos += r.width;
  }
  return Lang::en;
}

std::string say(Lang lang, std::string_view key, std::initializer_list<std::string_view> args) {
  auto it = messages().find(std::pair{std::string(key), lang});
  if (it == messages().end()) return std::string(key);
  std::string out = it->second;
  size_t n = 0;
  for (std::string_view arg : args) {
    std::string mark = "{" + std::to_string(++n) + "}";
    for (size_t pos = out.find(mark); pos != std::string::npos; pos = out.find(mark, pos + arg.size())) {
      out.replace(pos, mark.size(), arg);
    }
  }
  return out;
}

std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) out += (out.empty() ? "" : ", ") + item;
  return out;
}

std::string_view aiFailureKey(const Err& err) {
  const std::string& m = err.msg;
  if (err.status == 401 || err.status == 403) return "ai_bad_key";
  if (err.status == 429) return "ai_rate_limit";
  if (err.kind == ErrKind::http) return "ai_provider_error";
  if (m.find("the API key is missing") != std::string::npos) return "ai_no_key";
  if (err.kind == ErrKind::timeout) return "ai_timeout";
  if (err.kind == ErrKind::unreachable) return "ai_unreachable";
  if (m.find("no model was found") != std::string::npos || m.find("base URL") != std::string::npos) {
    return "ai_provider_error";
  }
  return "ai_unreadable";
}

}  // namespace hisabot::planner
