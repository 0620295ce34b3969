// Matching the leftover words of a command to ledger and stock item names.
#include "planner/names.h"

#include <algorithm>
#include <iterator>
#include <unordered_set>

namespace hisabot::planner {

std::string_view fillerWordsText();

namespace {

constexpr size_t kPrefixMinLetters = 4;

const std::unordered_set<std::string>& fillerWords() {
  static const std::unordered_set<std::string> words = [] {
    std::unordered_set<std::string> set;
    for (const WordSection& section : readWordTable(fillerWordsText())) {
      for (const WordLine& line : section.lines) set.insert(line.phrases.begin(), line.phrases.end());
    }
    return set;
  }();
  return words;
}

size_t letters(std::string_view word) {
  return static_cast<size_t>(std::count_if(word.begin(), word.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

bool isWordByte(unsigned char c) {
  return c >= 0x80 || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The words of a name, lower-cased into `buffer`; "and" is left out as "&" is.
void nameWords(std::string_view name, std::string& buffer, std::vector<std::string_view>& words) {
  buffer.assign(name);
  for (char& c : buffer) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  words.clear();
  std::string_view text(buffer);
  for (size_t pos = 0; pos < text.size();) {
    while (pos < text.size() && !isWordByte(text[pos])) ++pos;
    size_t end = pos;
    while (end < text.size() && isWordByte(text[end])) ++end;
    if (end > pos && text.substr(pos, end - pos) != "and") words.push_back(text.substr(pos, end - pos));
    pos = end;
  }
}

// 2 for a whole word, 1 for the beginning of one, 0 for no fit.
int wordFit(std::string_view word, const std::vector<std::string_view>& nameWords) {
  int best = 0;
  for (std::string_view w : nameWords) {
    if (w == word) return 2;
    if (w.starts_with(word) && letters(word) >= kPrefixMinLetters) best = 1;
  }
  return best;
}

bool sameWords(const std::vector<std::string>& words, std::vector<std::string_view> nameWords) {
  if (words.size() != nameWords.size()) return false;
  for (const std::string& w : words) {
    auto it = std::find(nameWords.begin(), nameWords.end(), w);
    if (it == nameWords.end()) return false;
    nameWords.erase(it);
  }
  return true;
}

// Zero when some word fits no word of the name.
int nameFit(const std::vector<std::string>& words, const std::vector<std::string_view>& nameWords) {
  int total = 0;
  for (const std::string& w : words) {
    int fit = wordFit(w, nameWords);
    if (fit == 0) return 0;
    total += fit;
  }
  constexpr int kExactName = 1000;
  return sameWords(words, nameWords) ? total + kExactName : total;
}

}  // namespace

std::vector<std::string> leftoverWords(const CommandWords& words, const std::vector<size_t>& used) {
  std::vector<std::string> out;
  for (size_t i = 0; i < words.tokens.size(); ++i) {
    if (std::find(used.begin(), used.end(), i) != used.end()) continue;
    std::string word(words.word(i));
    if (!fillerWords().contains(word)) out.push_back(std::move(word));
  }
  return out;
}

std::vector<size_t> bestNames(const std::vector<std::string>& words, const std::vector<std::string>& names) {
  std::vector<size_t> best;
  std::vector<std::string> wanted;
  std::copy_if(words.begin(), words.end(), std::back_inserter(wanted), [](const std::string& w) { return w != "and"; });
  if (wanted.empty()) return best;
  int bestFit = 0;
  std::string buffer;
  std::vector<std::string_view> split;
  for (size_t i = 0; i < names.size(); ++i) {
    nameWords(names[i], buffer, split);
    int fit = nameFit(wanted, split);
    if (fit == 0 || fit < bestFit) continue;
    if (fit > bestFit) best.clear();
    bestFit = fit;
    best.push_back(i);
  }
  return best;
}

}  // namespace hisabot::planner
