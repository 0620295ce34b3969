// Word forms and transliteration.
#include "planner/spelling.h"

#include <algorithm>
#include <vector>

#include "base/utf8.h"

namespace hisabot::planner {

namespace {

constexpr char32_t kNukta = 0x93C, kVirama = 0x94D, kAnusvara = 0x902, kChandrabindu = 0x901, kVisarga = 0x903;

bool isConsonant(char32_t cp) { return cp >= 0x915 && cp <= 0x939; }
bool isNasal(char32_t cp) { return cp == 0x919 || cp == 0x91E || cp == 0x923 || cp == 0x928 || cp == 0x92E; }
bool isLatinVowel(char32_t cp) { return cp == 'a' || cp == 'e' || cp == 'i' || cp == 'o' || cp == 'u'; }
bool isLatinLetter(char32_t cp) { return cp >= 'a' && cp <= 'z'; }

// क़ ख़ ग़ ज़ ड़ ढ़ फ़ य़ as one code point: the letter without its dot.
char32_t withoutNukta(char32_t cp) {
  static constexpr char32_t kBase[] = {0x915, 0x916, 0x917, 0x91C, 0x921, 0x922, 0x92B, 0x92F};
  return cp >= 0x958 && cp <= 0x95F ? kBase[cp - 0x958] : cp;
}

bool endsWith(const std::u32string& word, std::u32string_view tail) {
  return word.size() >= tail.size() && std::u32string_view(word).substr(word.size() - tail.size()) == tail;
}

void replaceEnd(std::u32string& word, size_t cut, std::u32string_view with) {
  word.resize(word.size() - cut);
  word += with;
}

std::u32string foldDevanagari(const std::u32string& word) {
  std::u32string out;
  for (size_t i = 0; i < word.size(); ++i) {
    char32_t cp = withoutNukta(word[i]);
    if (cp == kNukta) continue;
    if (cp == kChandrabindu) cp = kAnusvara;
    // सितम्बर and सितंबर, हिन्दी and हिंदी
    if (isNasal(cp) && i + 2 < word.size() && word[i + 1] == kVirama && isConsonant(word[i + 2])) {
      out += kAnusvara;
      ++i;
      continue;
    }
    out += cp;
  }
  // पार्टियों, पार्टियां -> पार्टी; ग्राहकों -> ग्राहक; दुकानदारों -> दुकानदार
  if (endsWith(out, U"\u093F\u092F\u094B\u0902") || endsWith(out, U"\u093F\u092F\u093E\u0902")) {
    replaceEnd(out, 4, U"\u0940");
  } else if (out.size() > 3 && (endsWith(out, U"\u094B\u0902") || endsWith(out, U"\u0913\u0902"))) {
    replaceEnd(out, 2, U"");
  }
  return out;
}

std::u32string foldLatin(const std::u32string& word) {
  std::u32string out;
  for (char32_t cp : word) {
    char32_t prev = out.empty() ? 0 : out.back();
    if (cp == prev && (cp == 'a' || cp == 'i' || cp == 'u')) continue;
    if (prev == 'e' && cp == 'e') {
      out.back() = 'i';
      continue;
    }
    if (prev == 'o' && cp == 'o') {
      out.back() = 'u';
      continue;
    }
    out += cp;
  }
  // partiyon -> parti, dukaandaron -> dukandar, grahakon -> grahak; "-ion" is English
  if (endsWith(out, U"iyon")) {
    replaceEnd(out, 3, U"");
  } else if (out.size() >= 6 && endsWith(out, U"on") && !isLatinVowel(out[out.size() - 3])) {
    replaceEnd(out, 2, U"");
  }
  if (out.size() >= 4 && out.back() == 'y') out.back() = 'i';
  return out;
}

// One consonant with its vowel, or a vowel alone, of a Devanagari word.
struct Syllable {
  std::string_view consonant;  // empty for a vowel alone
  std::string_view vowel;      // empty: the written "a", or none after a virama
  bool virama = false;
  std::string_view tail;  // a nasal or visarga after the vowel
  bool inherent() const { return vowel.empty() && !virama; }
};

std::string_view consonantLatin(char32_t cp) {
  static constexpr std::string_view kLatin[] = {
      "k", "kh", "g", "gh", "n", "ch", "chh", "j", "jh", "n", "t", "th", "d", "dh", "n", "t", "th", "d", "dh", "n", "n",
      "p", "ph", "b", "bh", "m", "y", "r", "r", "l", "l", "l", "v", "sh", "sh", "s", "h"};
  return kLatin[cp - 0x915];
}

// Independent vowels (अ to औ) and vowel signs (ा to ौ); empty for anything else.
std::string_view vowelLatin(char32_t cp) {
  if (cp >= 0x905 && cp <= 0x914) {
    static constexpr std::string_view kLatin[] = {"a", "a", "i",  "i", "u", "u", "ri", "li",
                                                  "e", "e", "e",  "ai", "o", "o", "o", "au"};
    return kLatin[cp - 0x905];
  }
  if (cp >= 0x93E && cp <= 0x94C) {
    static constexpr std::string_view kLatin[] = {"a", "i", "i", "u", "u", "ri", "ri", "e",
                                                  "e", "e", "ai", "o", "o", "o", "au"};
    return kLatin[cp - 0x93E];
  }
  return {};
}

std::vector<Syllable> syllables(std::u32string_view word) {
  std::vector<Syllable> out;
  for (char32_t raw : word) {
    char32_t cp = withoutNukta(raw);
    std::string_view vowel = vowelLatin(cp);
    if (isConsonant(cp)) {
      out.push_back({consonantLatin(cp), {}, false, {}});
    } else if (cp == kVirama && !out.empty()) {
      out.back().virama = true;
    } else if ((cp == kAnusvara || cp == kChandrabindu || cp == kVisarga) && !out.empty()) {
      out.back().tail = cp == kVisarga ? "h" : "n";
    } else if (!vowel.empty()) {
      bool sign = cp >= 0x93E;
      if (sign && !out.empty() && out.back().inherent()) {
        out.back().vowel = vowel;
      } else {
        out.push_back({{}, vowel, false, {}});
      }
    }
  }
  return out;
}

// Hindi drops the written "a" at the end of a word (कमल, kamal) and between a
// voiced syllable and one with its own vowel (सरकार, sarkar), but not after a
// joined consonant (अग्रवाल, agrawal).
std::string romanised(std::u32string_view word) {
  std::vector<Syllable> s = syllables(word);
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    out.append(s[i].consonant);
    out.append(s[i].vowel);
    if (s[i].inherent()) {
      bool last = i + 1 == s.size();
      bool between = i > 0 && i + 1 < s.size() && !s[i - 1].virama && !s[i + 1].vowel.empty() &&
                     !s[i + 1].consonant.empty() && s[i].tail.empty();
      if ((!last || s.size() == 1) && !between) out += 'a';
    }
    out.append(s[i].tail);
  }
  return out;
}

std::string foldSounds(std::string_view latin) {
  std::string out;
  out.reserve(latin.size());
  for (size_t i = 0; i < latin.size(); ++i) {
    char c = latin[i];
    char next = i + 1 < latin.size() ? latin[i + 1] : 0;
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == 'p' && next == 'h') c = 'f', ++i;
    else if (c == 'c' && next == 'k') c = 'k', ++i;
    else if (c == 'c' && next != 'h') c = 'k';
    else if (c == 'q') c = 'k';
    else if (c == 'w') c = 'v';
    else if (c == 'z') c = 'j';
    if (c == 'e' && next == 'e') c = 'i', ++i;
    else if (c == 'o' && next == 'o') c = 'u', ++i;
    if (!out.empty() && out.back() == c) continue;
    out += c;
  }
  if (out.size() >= 3 && out.back() == 'y' && !isLatinVowel(static_cast<unsigned char>(out[out.size() - 2]))) out.back() = 'i';
  return out;
}

}  // namespace

std::u32string foldWordForm(std::u32string word) {
  if (std::any_of(word.begin(), word.end(), [](char32_t c) { return c >= '0' && c <= '9'; })) return word;
  if (std::any_of(word.begin(), word.end(), isDevanagari)) return foldDevanagari(word);
  if (std::all_of(word.begin(), word.end(), isLatinLetter)) return foldLatin(word);
  return word;
}

std::string latinKey(std::string_view word) {
  if (std::all_of(word.begin(), word.end(), [](char c) { return (c & 0x80) == 0; })) return foldSounds(word);
  std::u32string cps;
  for (size_t pos = 0; pos < word.size();) {
    Rune r = decodeRune(word, pos);
    cps += r.cp;
    pos += r.width;
  }
  bool devanagari = std::any_of(cps.begin(), cps.end(), isDevanagari);
  return foldSounds(devanagari ? romanised(cps) : std::string(word));
}

}  // namespace hisabot::planner
