// Command words and word tables.
#include "planner/words.h"

#include <algorithm>

#include "base/text.h"
#include "base/utf8.h"
#include "planner/spelling.h"

namespace hisabot::planner {

std::string_view reportVocabulary();
std::string_view periodWordsText();
std::string_view fillerWordsText();

namespace {

constexpr size_t kTypoMinLetters = 5;
// A word this short is corrected only when one table word alone is one edit away.
constexpr size_t kShortTypoLetters = 4;

// Every table word is ASCII or Devanagari, so only the simple lower-case
// mappings that end in ASCII can change a match: A-Z, U+0130 (to i) and the
// Kelvin sign U+212A (to k).
char32_t lowerForMatching(char32_t cp) {
  if (cp >= 'A' && cp <= 'Z') return cp + ('a' - 'A');
  if (cp == 0x130) return 'i';
  if (cp == 0x212A) return 'k';
  return cp;
}

bool isDigit(char32_t cp) { return cp >= '0' && cp <= '9'; }

// Letters and digits of any script; ASCII punctuation, Unicode blanks, general
// punctuation and the Devanagari full stops separate words.
bool isWordChar(char32_t cp) {
  if (cp < 0x80) return isDigit(cp) || (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z');
  if (isUnicodeSpace(cp) || cp == kReplacementChar) return false;
  if (cp == 0x964 || cp == 0x965) return false;
  if (cp >= 0x2000 && cp <= 0x206F) return false;
  return cp != 0xA0 && cp != 0xAB && cp != 0xBB && cp != 0x3000 && cp != 0xFEFF;
}

bool isDateJoiner(char32_t cp) { return cp == '/' || cp == '.' || cp == '-'; }

struct Decoded {
  char32_t cp;
  size_t begin, end;
};

std::vector<Decoded> decodeAll(std::string_view text) {
  std::vector<Decoded> out;
  for (size_t pos = 0; pos < text.size();) {
    Rune r = decodeRune(text, pos);
    out.push_back({r.cp, pos, pos + r.width});
    pos += r.width;
  }
  return out;
}

std::string normalise(std::string_view command) {
  std::string text;
  for (const Decoded& d : decodeAll(trimSpace(command))) appendUtf8(text, lowerForMatching(d.cp));
  return text;
}

bool hasDigit(const std::u32string& s) { return std::any_of(s.begin(), s.end(), isDigit); }

std::vector<std::string> splitCommas(std::string_view list) {
  std::vector<std::string> out;
  while (!list.empty()) {
    size_t comma = list.find(',');
    std::string_view item = trimAsciiSpace(list.substr(0, comma));
    if (!item.empty()) out.emplace_back(item);
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return out;
}

// Every word of the report, period and filler tables, as folded: a command word
// among them is meant as written, never as another word's typo.
struct TableWords {
  std::unordered_map<std::u32string, bool> stem;  // word -> whether some table has it as a stem
};

const TableWords& tableWords() {
  static const TableWords words = [] {
    TableWords t;
    for (std::string_view text : {reportVocabulary(), periodWordsText(), fillerWordsText()}) {
      for (const WordSection& section : readWordTable(text)) {
        for (const WordLine& line : section.lines) {
          if (line.key == "example") continue;
          for (const std::string& phrase : line.phrases) {
            CommandWords words = commandWords(phrase);
            for (const Token& token : words.tokens) {
              bool stem = token.end < words.text.size() && words.text[token.end] == '*';
              t.stem[token.text] = t.stem[token.text] || stem;
            }
          }
        }
      }
    }
    return t;
  }();
  return words;
}

// A stem also takes the longer words that begin with it, so its typo may be followed by more letters.
bool oneEditFrom(const std::u32string& word, bool stem, const std::u32string& token) {
  if (!stem) return withinOneEdit(token, word);
  for (size_t n = word.size() - 1; n <= word.size() + 1 && n <= token.size(); ++n) {
    if (withinOneEdit(std::u32string_view(token).substr(0, n), word)) return true;
  }
  return false;
}

// "bill" and "bills" are one word to a typo.
bool isPlural(const std::u32string& plural, const std::u32string& word) {
  return plural.size() == word.size() + 1 && plural.back() == 's' && plural.starts_with(word);
}

// The one table word of four or more letters a short token is one edit from; empty when none or several.
std::u32string onlyNearWord(const std::u32string& token) {
  std::u32string found;
  for (const auto& [word, stem] : tableWords().stem) {
    if (word.size() < kShortTypoLetters || !oneEditFrom(word, stem, token)) continue;
    if (found.empty() || isPlural(word, found)) {
      found = word;
    } else if (!isPlural(found, word)) {
      return {};
    }
  }
  return found;
}

}  // namespace

bool inWordTables(const std::u32string& word) { return tableWords().stem.contains(word); }

CommandWords commandWords(std::string_view command) {
  CommandWords words{normalise(command), {}};
  std::vector<Decoded> cps = decodeAll(words.text);
  Token current;
  auto flush = [&] {
    current.text = foldWordForm(std::move(current.text));
    if (!current.text.empty()) words.tokens.push_back(current);
    current = Token{};
  };
  for (size_t i = 0; i < cps.size(); ++i) {
    char32_t cp = cps[i].cp;
    bool joins = isDateJoiner(cp) && !current.text.empty() && isDigit(current.text.back()) && i + 1 < cps.size() &&
                 isDigit(cps[i + 1].cp);
    if (!isWordChar(cp) && !joins) {
      flush();
      continue;
    }
    if (current.text.empty()) current.begin = cps[i].begin;
    current.text += cp;
    current.end = cps[i].end;
  }
  flush();
  return words;
}

std::vector<WordSection> readWordTable(std::string_view text) {
  std::vector<WordSection> sections(1);
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    line = trimAsciiSpace(line.substr(0, line.find('#')));
    if (line.empty()) continue;
    if (line.front() == '[' && line.back() == ']') {
      sections.push_back({std::string(line.substr(1, line.size() - 2)), {}});
      continue;
    }
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    sections.back().lines.push_back({std::string(trimAsciiSpace(line.substr(0, colon))), splitCommas(line.substr(colon + 1))});
  }
  if (sections.front().lines.empty()) sections.erase(sections.begin());
  return sections;
}

bool withinOneEdit(std::u32string_view a, std::u32string_view b) {
  if (a.size() > b.size()) std::swap(a, b);
  if (b.size() - a.size() > 1) return false;
  size_t i = 0;
  while (i < a.size() && a[i] == b[i]) ++i;
  if (i == a.size()) return true;  // equal, or one letter added at the end
  if (a.size() < b.size()) return a.substr(i) == b.substr(i + 1);
  if (a.substr(i + 1) == b.substr(i + 1)) return true;
  return i + 1 < a.size() && a[i] == b[i + 1] && a[i + 1] == b[i] && a.substr(i + 2) == b.substr(i + 2);
}

Lexicon::Phrase Lexicon::add(std::string_view phrase) {
  Phrase ids;
  CommandWords words = commandWords(phrase);
  for (const Token& t : words.tokens) {
    bool stem = t.end < words.text.size() && words.text[t.end] == '*';
    int id = static_cast<int>(words_.size());
    auto [it, fresh] = exact_.try_emplace(stem ? t.text + U'*' : t.text, id);
    if (fresh) {
      words_.push_back({t.text, stem});
      if (stem) stems_.push_back(id);
    }
    ids.push_back(it->second);
  }
  return ids;
}

bool Lexicon::nearly(const Entry& entry, const std::u32string& token) {
  return entry.text.size() >= kTypoMinLetters && oneEditFrom(entry.text, entry.stem, token);
}

void Lexicon::addShortTypo(const std::u32string& token, std::vector<int>& ids) const {
  std::u32string near = onlyNearWord(token);
  if (near.empty()) return;
  for (const std::u32string& key : {near, near + U'*'}) {
    if (auto it = exact_.find(key); it != exact_.end()) ids.push_back(it->second);
  }
}

// A word that is itself in some table is taken as written: "लेनदार" is not a
// mistyped "देनदार", nor "bacha" (what is left) a mistyped "becha" (sold).
std::vector<std::vector<int>> Lexicon::match(const CommandWords& words) const {
  std::vector<std::vector<int>> out(words.tokens.size());
  for (size_t i = 0; i < words.tokens.size(); ++i) {
    const std::u32string& token = words.tokens[i].text;
    std::vector<int>& ids = out[i];
    if (auto it = exact_.find(token); it != exact_.end()) ids.push_back(it->second);
    for (int id : stems_) {
      const std::u32string& stem = words_[id].text;
      if (token.size() >= stem.size() && token.compare(0, stem.size(), stem) == 0) ids.push_back(id);
    }
    if (!ids.empty() || token.size() < kShortTypoLetters || hasDigit(token) || inWordTables(token)) continue;
    if (token.size() == kShortTypoLetters) {
      addShortTypo(token, ids);
      continue;
    }
    for (size_t id = 0; id < words_.size(); ++id) {
      const Entry& e = words_[id];
      // Only stems and words within one letter of the token's length can be one edit away.
      if (!e.stem && (e.text.size() + 1 < token.size() || token.size() + 1 < e.text.size())) continue;
      if (nearly(e, token)) ids.push_back(static_cast<int>(id));
    }
  }
  return out;
}

bool Lexicon::startsAt(const Phrase& phrase, const std::vector<std::vector<int>>& matched, size_t start) {
  if (start + phrase.size() > matched.size()) return false;
  for (size_t j = 0; j < phrase.size(); ++j) {
    const auto& ids = matched[start + j];
    if (std::find(ids.begin(), ids.end(), phrase[j]) == ids.end()) return false;
  }
  return true;
}

}  // namespace hisabot::planner
