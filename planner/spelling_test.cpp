// Word forms and transliteration, and the word tables they keep apart.
#include "planner/spelling.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/utf8.h"
#include "planner/names.h"
#include "planner/ready_reports.h"
#include "planner/words.h"

namespace hisabot::planner {

std::string_view reportVocabulary();
std::string_view fillerWordsText();

namespace {

std::string folded(std::string_view word) {
  CommandWords words = commandWords(word);
  std::string out;
  for (char32_t cp : words.tokens.at(0).text) appendUtf8(out, cp);
  return out;
}

TEST(WordForms, FoldToOneSpelling) {
  struct Case {
    const char* word;
    const char* form;
  } cases[] = {
      // Devanagari plural and oblique endings
      {"ग्राहकों", "ग्राहक"}, {"पार्टियों", "पार्टी"}, {"पार्टियां", "पार्टी"}, {"पार्टियाँ", "पार्टी"},
      {"सप्लायरों", "सप्लायर"}, {"देनदारों", "देनदार"}, {"दुकानदारों", "दुकानदार"},
      // nukta, chandrabindu, a nasal before a consonant
      {"ख़र्च", "खर्च"}, {"ज़रा", "जरा"}, {"हफ़्ते", "हफ्ते"}, {"पहुँच", "पहुंच"}, {"सितम्बर", "सितंबर"},
      // Latin long vowels, plurals and a closing y
      {"hisaab", "hisab"}, {"baaki", "baki"}, {"khareedi", "kharidi"}, {"joon", "jun"},
      {"partiyon", "parti"}, {"party", "parti"}, {"dukaandaron", "dukandar"}, {"grahakon", "grahak"},
      // what stays
      {"bakaya", "bakaya"}, {"collection", "collection"}, {"b2b", "b2b"}, {"2023-24", "2023-24"}, {"kal", "kal"},
      {"on", "on"}, {"Sharma", "sharma"},
  };
  for (const auto& c : cases) EXPECT_EQ(folded(c.word), c.form) << c.word;
}

TEST(Transliteration, WritesDevanagariAsItIsSpeltInLatin) {
  struct Case {
    const char* word;
    const char* key;
  } cases[] = {
      {"शर्मा", "sharma"}, {"Sharma", "sharma"},   {"षर्मा", "sharma"},  {"वर्मा", "varma"},   {"Verma", "verma"},
      {"गुप्ता", "gupta"},  {"मेहता", "mehta"},     {"सरकार", "sarkar"},  {"कमल", "kamal"},     {"अग्रवाल", "agraval"},
      {"Agarwal", "agarval"}, {"डेक्कन", "dekan"}, {"Deccan", "dekan"},  {"फूड्स", "fuds"},     {"Foods", "fuds"},
      {"किराना", "kirana"}, {"Kirana", "kirana"},   {"रीता", "rita"},     {"Reeta", "rita"},    {"ज़ैनब", "jainab"},
      {"Zainab", "jainab"}, {"Vishwas", "vishvas"}, {"विश्वास", "vishvas"}, {"क", "ka"},       {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(latinKey(c.word), c.key) << c.word;
}

// A filler is dropped without a word: one that alone named a report would
// silently lose what the command asked for. Only the words that say a name
// follows ("party", "ledger") may be both.
TEST(WordTables, NoFillerIsAReportWord) {
  std::vector<std::u32string> report;
  for (const WordSection& section : readWordTable(reportVocabulary())) {
    for (const WordLine& line : section.lines) {
      if (line.key == "example") continue;
      for (const std::string& phrase : line.phrases) {
        CommandWords words = commandWords(phrase);
        if (words.tokens.size() == 1) report.push_back(words.tokens[0].text);
      }
    }
  }
  for (const WordSection& section : readWordTable(fillerWordsText())) {
    for (const WordLine& line : section.lines) {
      if (line.key == "name") continue;
      for (const std::string& phrase : line.phrases) {
        for (const Token& t : commandWords(phrase).tokens) {
          EXPECT_TRUE(std::find(report.begin(), report.end(), t.text) == report.end()) << line.key << ": " << phrase;
        }
      }
    }
  }
}

// 250 characters of mixed scripts, emoji and punctuation: some plan, never a crash.
TEST(BadInput, MixedScriptsAndEmojiAreReadSafely) {
  std::string noise;
  const char* pieces[] = {"बिक्री", "😀", "!!", "sal", "ک", "ё", "\xE2\x80\x8D", "\xCC\x81", "।", "1/", "-2", "…", "ℹ", "q9"};
  for (size_t i = 0; noise.size() < 1000; ++i) noise += pieces[(i * 7) % std::size(pieces)];
  for (size_t len : {0ul, 1ul, 17ul, 250ul, noise.size()}) {
    std::string command = std::string(utf8Prefix(noise, len));
    Plan plan = builtinPlan(command, "2025-02-12", {"2024-04-01", "2025-03-31"});
    EXPECT_EQ(plan.SQL.empty(), plan.Title == "Help") << command;
  }
}

}  // namespace

}  // namespace hisabot::planner
