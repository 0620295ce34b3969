// Requests that no report answers.
#include "planner/requests.h"

#include <map>

namespace hisabot::planner {

std::string_view requestWordsText();

namespace {

using Phrase = std::vector<std::u32string>;

// Phrases taken whole, with no typo allowed: "alter" must not be read into "after".
const std::map<std::string, std::vector<Phrase>>& requestWords() {
  static const auto table = [] {
    std::map<std::string, std::vector<Phrase>> out;
    for (const WordSection& section : readWordTable(requestWordsText())) {
      for (const WordLine& line : section.lines) {
        for (const std::string& phrase : line.phrases) {
          Phrase words;
          for (const Token& t : commandWords(phrase).tokens) words.push_back(t.text);
          out[line.key].push_back(std::move(words));
        }
      }
    }
    return out;
  }();
  return table;
}

const std::vector<Phrase>& phrasesOf(const std::string& key) {
  static const std::vector<Phrase> none;
  auto it = requestWords().find(key);
  return it == requestWords().end() ? none : it->second;
}

bool phraseAt(const Phrase& phrase, const std::vector<Token>& tokens, size_t start) {
  if (phrase.empty() || start + phrase.size() > tokens.size()) return false;
  for (size_t j = 0; j < phrase.size(); ++j) {
    if (tokens[start + j].text != phrase[j]) return false;
  }
  return true;
}

bool holdsAny(const std::string& key, const CommandWords& words) {
  for (size_t i = 0; i < words.tokens.size(); ++i) {
    for (const Phrase& p : phrasesOf(key)) {
      if (phraseAt(p, words.tokens, i)) return true;
    }
  }
  return false;
}

}  // namespace

bool asksToChange(const CommandWords& words) { return holdsAny("change", words); }

bool setsCondition(const std::vector<std::string>& leftover) {
  for (const std::string& word : leftover) {
    if (holdsAny("condition", commandWords(word))) return true;
  }
  return false;
}

}  // namespace hisabot::planner
