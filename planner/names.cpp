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
  std::vector<std::vector<std::u32string>> fresh;  // phrases that ask for Tally's data read again
};

const Fillers& fillers() {
  static const Fillers words = [] {
    Fillers f;
    for (const WordSection& section : readWordTable(fillerWordsText())) {
      for (const WordLine& line : section.lines) {
        for (const std::string& phrase : line.phrases) {
          std::vector<std::u32string> words;
          for (const Token& token : commandWords(phrase).tokens) {
            f.all.insert(token.text);
            if (line.key == "follow-up") f.followUp.insert(token.text);
            words.push_back(token.text);
          }
          if (line.key == "fresh data" && !words.empty()) f.fresh.push_back(std::move(words));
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

// The words of a name into `words`; "and" is left out as "&" is.
void nameWords(std::string_view name, std::vector<Spelt>& words) {
  words.clear();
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

// The words of one name the command covers, and how well.
struct Cover {
  size_t name = 0;
  size_t nameWords = 0;
  std::vector<std::pair<std::string, int>> covered;  // key, fit
  std::vector<bool> used;                            // per command word
};

// Fills `cover` for one name; false when the command covers none of its words.
bool coverOf(const std::vector<Spelt>& said, const std::vector<Spelt>& name, Cover& cover) {
  cover.nameWords = name.size();
  cover.covered.clear();
  cover.used.assign(said.size(), false);
  for (const Spelt& w : name) {
    int best = 0;
    for (size_t i = 0; i < said.size(); ++i) {
      int f = wordFit(said[i], w);
      if (f > 0) cover.used[i] = true;
      best = std::max(best, f);
    }
    if (best > 0) cover.covered.emplace_back(w.key, best);
  }
  return !cover.covered.empty();
}

// The covered words, each weighed by how few names share it; a name the
// command says whole beats one it says in part, and a name that is exactly the
// command's words beats both.
long score(const Cover& cover, const Spread& spread) {
  long total = 0;
  for (const auto& [key, fit] : cover.covered) total += fit * kUnit / std::max(1, spread.at(key));
  bool whole = cover.covered.size() == cover.nameWords;
  if (whole) total += 2 * kUnit;
  if (whole && std::find(cover.used.begin(), cover.used.end(), false) == cover.used.end()) total += kUnit;
  return total;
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

bool asksFreshData(const CommandWords& words) {
  const auto& tokens = words.tokens;
  for (const auto& phrase : fillers().fresh) {
    for (size_t i = 0; i + phrase.size() <= tokens.size(); ++i) {
      size_t j = 0;
      while (j < phrase.size() && tokens[i + j].text == phrase[j]) ++j;
      if (j == phrase.size()) return true;
    }
  }
  return false;
}

NameMatch bestNames(const std::vector<std::string>& words, const std::vector<std::string>& names) {
  NameMatch match;
  std::vector<Spelt> said;
  for (const std::string& w : words) {
    if (w != "and") said.push_back(spelt(w));
  }
  if (said.empty()) return match;
  // Only the words some command word covers are ever weighed, so only they are counted.
  std::vector<Cover> covers;
  Spread spread;
  std::vector<Spelt> split;
  Cover cover;
  for (size_t i = 0; i < names.size(); ++i) {
    nameWords(names[i], split);
    if (!coverOf(said, split, cover)) continue;
    cover.name = i;
    std::unordered_set<std::string_view> seen;
    for (const auto& [key, fit] : cover.covered) {
      if (seen.insert(key).second) ++spread[key];
    }
    covers.push_back(cover);
  }
  long bestScore = 0;
  std::vector<bool> bestUsed;
  for (const Cover& c : covers) {
    long fit = score(c, spread);
    if (fit < bestScore) continue;
    if (fit > bestScore) match.best.clear(), bestUsed = c.used;
    bestScore = fit;
    match.best.push_back(c.name);
  }
  for (size_t i = 0; i < said.size() && !match.best.empty(); ++i) {
    if (!bestUsed[i]) match.unused.push_back(said[i].text);
  }
  return match;
}

}  // namespace hisabot::planner
