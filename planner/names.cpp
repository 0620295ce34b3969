// Matching the leftover words of a command to ledger and stock item names.
#include "planner/names.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "planner/spelling.h"

namespace hisabot::planner {

std::string_view fillerWordsText();

namespace {

constexpr size_t kPrefixMinLetters = 4;
constexpr size_t kSkeletonMinLetters = 3;

struct Fillers {
  std::unordered_set<std::u32string> all;
  std::unordered_set<std::u32string> followUp;  // also mark a command as a follow-up
};

const Fillers& fillers() {
  static const Fillers words = [] {
    Fillers f;
    for (const WordSection& section : readWordTable(fillerWordsText())) {
      for (const WordLine& line : section.lines) {
        for (const std::string& phrase : line.phrases) {
          for (const Token& token : commandWords(phrase).tokens) {
            f.all.insert(token.text);
            if (line.key == "follow-up") f.followUp.insert(token.text);
          }
        }
      }
    }
    return f;
  }();
  return words;
}

size_t letters(std::string_view word) {
  return static_cast<size_t>(std::count_if(word.begin(), word.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

bool isWordByte(unsigned char c) {
  return c >= 0x80 || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A word of a command or of a name, as written (lower-cased) and as it sounds.
struct Spelt {
  std::string text;
  std::string key;
  bool devanagari = false;
};

Spelt spelt(std::string_view word) {
  std::string lower(word);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  bool devanagari = std::any_of(lower.begin(), lower.end(), [](char c) { return (c & 0x80) != 0; });
  std::string key = latinKey(lower);
  return {std::move(lower), std::move(key), devanagari};
}

// The words of a name; "and" is left out as "&" is.
std::vector<Spelt> nameWords(std::string_view name) {
  std::vector<Spelt> words;
  for (size_t pos = 0; pos < name.size();) {
    while (pos < name.size() && !isWordByte(name[pos])) ++pos;
    size_t end = pos;
    while (end < name.size() && isWordByte(name[end])) ++end;
    if (end > pos) {
      Spelt w = spelt(name.substr(pos, end - pos));
      if (w.text != "and") words.push_back(std::move(w));
    }
    pos = end;
  }
  return words;
}

// The consonants of a key: across scripts the vowels are what spellings disagree on.
std::string consonants(std::string_view key) {
  std::string out;
  for (char c : key) {
    if (c != 'a' && c != 'e' && c != 'i' && c != 'o' && c != 'u') out += c;
  }
  return out;
}

// 5 for the same word, 4 for one that sounds the same in the other script, 2
// for the beginning of one, 1 for the same consonants in the other script
// (वर्मा, Verma; स्टोर्स, Stores); 0 for no fit.
int wordFit(const Spelt& said, const Spelt& nameWord) {
  if (said.text == nameWord.text) return 5;
  if (said.key.empty()) return 0;
  if (said.key == nameWord.key) return 4;
  if (nameWord.key.starts_with(said.key) && letters(said.text) >= kPrefixMinLetters) return 2;
  if (said.devanagari == nameWord.devanagari) return 0;
  std::string skeleton = consonants(said.key);
  return skeleton.size() >= kSkeletonMinLetters && skeleton == consonants(nameWord.key) ? 1 : 0;
}

// How many names hold each word: a word many names share says little about which one is meant.
using Spread = std::unordered_map<std::string, int>;

constexpr long kUnit = 1'000'000;

struct Fit {
  long score = 0;
  std::vector<bool> used;  // per command word
};

// The name words the command covers, each weighed by how few names share it;
// a name the command says whole beats one it says in part, and a name that is
// exactly the command's words beats both.
Fit nameFit(const std::vector<Spelt>& said, const std::vector<Spelt>& name, const Spread& spread) {
  Fit fit{0, std::vector<bool>(said.size())};
  size_t covered = 0;
  for (const Spelt& w : name) {
    int best = 0;
    for (size_t i = 0; i < said.size(); ++i) {
      int f = wordFit(said[i], w);
      if (f > 0) fit.used[i] = true;
      best = std::max(best, f);
    }
    if (best == 0) continue;
    ++covered;
    fit.score += best * kUnit / std::max(1, spread.at(w.key));
  }
  if (covered == 0) return {0, {}};
  if (covered == name.size()) fit.score += 2 * kUnit;
  if (covered == name.size() && std::count(fit.used.begin(), fit.used.end(), true) == static_cast<long>(said.size())) {
    fit.score += kUnit;
  }
  return fit;
}

}  // namespace

std::vector<std::string> leftoverWords(const CommandWords& words, const std::vector<size_t>& used) {
  std::vector<std::string> out;
  for (size_t i = 0; i < words.tokens.size(); ++i) {
    if (std::find(used.begin(), used.end(), i) != used.end()) continue;
    if (!fillers().all.contains(words.tokens[i].text)) out.emplace_back(words.word(i));
  }
  return out;
}

bool hasFollowUpWord(const CommandWords& words) {
  return std::any_of(words.tokens.begin(), words.tokens.end(),
                     [](const Token& t) { return fillers().followUp.contains(t.text); });
}

NameMatch bestNames(const std::vector<std::string>& words, const std::vector<std::string>& names) {
  NameMatch match;
  std::vector<Spelt> said;
  for (const std::string& w : words) {
    if (w != "and") said.push_back(spelt(w));
  }
  if (said.empty()) return match;
  std::vector<std::vector<Spelt>> split;
  split.reserve(names.size());
  Spread spread;
  for (const std::string& name : names) {
    split.push_back(nameWords(name));
    std::unordered_set<std::string> seen;
    for (const Spelt& w : split.back()) {
      if (seen.insert(w.key).second) ++spread[w.key];
    }
  }
  long bestScore = 0;
  std::vector<bool> bestUsed;
  for (size_t i = 0; i < names.size(); ++i) {
    Fit fit = nameFit(said, split[i], spread);
    if (fit.score == 0 || fit.score < bestScore) continue;
    if (fit.score > bestScore) match.best.clear(), bestUsed = fit.used;
    bestScore = fit.score;
    match.best.push_back(i);
  }
  for (size_t i = 0; i < said.size() && !match.best.empty(); ++i) {
    if (!bestUsed[i]) match.unused.push_back(said[i].text);
  }
  return match;
}

}  // namespace hisabot::planner
