// Words of a command and the word tables they are matched against (report
// vocabulary, period words): tokens, whole-word, prefix and one-typo matching.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace hisabot::planner {

// One word of the command: lower-cased code points in their folded word form
// (foldWordForm) and where it stands in the normalised text. Digits joined by "/", "." or "-" stay one word (1/4/2024, 2023-24).
struct Token {
  std::u32string text;
  size_t begin = 0, end = 0;  // byte offsets in the normalised text
};

struct CommandWords {
  std::string text;  // trimmed and lower-cased
  std::vector<Token> tokens;
  std::string_view word(size_t i) const { return std::string_view(text).substr(tokens[i].begin, tokens[i].end - tokens[i].begin); }
};

// Trims the command, lower-cases it and splits it into words.
CommandWords commandWords(std::string_view command);

// One line of a word table: "key: word, several words, stem*".
struct WordLine {
  std::string key;
  std::vector<std::string> phrases;  // each phrase is one or more blank-separated words
};

struct WordSection {
  std::string name;  // from a "[name]" line; empty before the first
  std::vector<WordLine> lines;
};

// Reads a table; "#" starts a comment, blank lines are skipped.
std::vector<WordSection> readWordTable(std::string_view text);

// The distinct words of a table's phrases, and which of them each command word matches.
class Lexicon {
 public:
  using Phrase = std::vector<int>;  // word ids

  // Adds a phrase ("day book", "receiv*") and gives its word ids.
  Phrase add(std::string_view phrase);
  // For each token, the ids of the words it matches: equal, or a longer word of
  // a stem marked "*"; failing those, unless the token is a word of some table,
  // for words of five or more letters, one letter inserted, dropped, replaced
  // or two neighbours swapped; for words of four, the same when one table word
  // alone of four or more letters is that near.
  std::vector<std::vector<int>> match(const CommandWords& words) const;
  size_t size() const { return words_.size(); }
  // Whether a phrase matches the tokens from `start` on.
  static bool startsAt(const Phrase& phrase, const std::vector<std::vector<int>>& matched, size_t start);

 private:
  struct Entry {
    std::u32string text;
    bool stem = false;
  };
  static bool nearly(const Entry& entry, const std::u32string& token);
  void addShortTypo(const std::u32string& token, std::vector<int>& ids) const;
  std::vector<Entry> words_;
  std::vector<int> stems_;
  std::unordered_map<std::u32string, int> exact_;  // a stem's key ends in "*"
};

// Whether a folded word is a word of the report, period or filler tables.
bool inWordTables(const std::u32string& word);

// True when `a` and `b` are at most one edit apart (insert, delete, replace, adjacent swap).
bool withinOneEdit(std::u32string_view a, std::u32string_view b);

}  // namespace hisabot::planner
