#include <gtest/gtest.h>

#include "planner/command_table.h"
#include "planner/names.h"
#include "planner/narrowing.h"
#include "planner/ready_reports.h"

namespace hisabot::planner {

namespace {

using commands::kTally;

std::vector<std::string> leftover(std::string_view command) {
  return builtinPlan(command, "2025-02-12", kTally).nameWords;
}

TEST(LeftoverWords, AreWhatNeitherReportNorPeriodNorFillerTook) {
  EXPECT_EQ(leftover("Sharma ka hisaab dikhao"), std::vector<std::string>{"sharma"});
  EXPECT_EQ(leftover("pichle mahine ki Verma Stores ki bikri"), (std::vector<std::string>{"verma", "stores"}));
  EXPECT_EQ(leftover("sundry debtors ka outstanding dikhao"), std::vector<std::string>{});
  EXPECT_EQ(leftover("शर्मा का खाता"), std::vector<std::string>{"शर्मा"});
}

std::vector<std::string> best(const std::vector<std::string>& words, const std::vector<std::string>& names) {
  std::vector<std::string> out;
  for (size_t i : bestNames(words, names).best) out.push_back(names[i]);
  return out;
}

TEST(BestNames, FitByWholeWordsOrBeginnings) {
  const std::vector<std::string> names = {"Sharma Kirana Stores", "Sharma Traders", "Verma & Sons Pvt. Ltd.",
                                          "Sharma", "Gupta and Co", "Parle-G 100g", "शर्मा ट्रेडर्स"};
  struct Case {
    std::vector<std::string> words, want;
  };
  const Case cases[] = {
      {{"sharma", "traders"}, {"Sharma Traders"}},
      {{"kirana"}, {"Sharma Kirana Stores"}},
      {{"sharma"}, {"Sharma"}},  // the exact name wins
      {{"verma", "sons"}, {"Verma & Sons Pvt. Ltd."}},
      {{"verma", "and", "sons", "pvt", "ltd"}, {"Verma & Sons Pvt. Ltd."}},
      {{"gupta", "co"}, {"Gupta and Co"}},
      {{"parle", "g"}, {"Parle-G 100g"}},
      {{"trad"}, {"Sharma Traders"}},  // a beginning of four letters
      {{"tra"}, {}},                   // too short to be a beginning
      {{"sharma", "mehta"}, {"Sharma"}},  // a word that fits no name does not stop one
      {{"mehta"}, {}},
      {{"शर्मा"}, {"Sharma"}},  // the whole name, in either script
      {{"शर्मा", "ट्रेडर्स"}, {"शर्मा ट्रेडर्स"}},
      {{}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(best(c.words, names), c.want) << ::testing::PrintToString(c.words);
  EXPECT_EQ(best({"sharma"}, {"Sharma Kirana Stores", "Sharma Traders"}),
            (std::vector<std::string>{"Sharma Kirana Stores", "Sharma Traders"}));
}

// Shopkeepers ask in whole sentences: the name is the one whose own words the
// command covers best, and a word shared by many names says little.
TEST(BestNames, PickTheNameInsideASentence) {
  const std::vector<std::string> names = {"Verma Stores", "Verma Traders", "Sharma Kirana Stores",
                                          "Deccan Foods Pvt Ltd", "Deccan Traders", "Agarwal Sweets"};
  struct Case {
    std::vector<std::string> words, want, unused;
  };
  const Case cases[] = {
      {{"verma", "stores", "kal", "wala"}, {"Verma Stores"}, {"kal", "wala"}},
      {{"deccan", "foods", "hui"}, {"Deccan Foods Pvt Ltd"}, {"hui"}},
      {{"deccan"}, {"Deccan Foods Pvt Ltd", "Deccan Traders"}, {}},
      {{"kirana", "stores"}, {"Sharma Kirana Stores"}, {}},
      // Devanagari words find Latin names
      {{"शर्मा"}, {"Sharma Kirana Stores"}, {}},
      {{"वर्मा", "स्टोर्स"}, {"Verma Stores"}, {}},
      {{"डेक्कन", "फूड्स"}, {"Deccan Foods Pvt Ltd"}, {}},
      {{"अग्रवाल"}, {"Agarwal Sweets"}, {}},
      // and near misses find none
      {{"शारदा"}, {}, {}},
      {{"वर्षा"}, {}, {}},
      {{"मेहता"}, {}, {}},
  };
  for (const Case& c : cases) {
    NameMatch m = bestNames(c.words, names);
    std::vector<std::string> got;
    for (size_t i : m.best) got.push_back(names[i]);
    EXPECT_EQ(got, c.want) << ::testing::PrintToString(c.words);
    if (!c.want.empty()) {
      EXPECT_EQ(m.unused, c.unused) << ::testing::PrintToString(c.words);
    }
  }
  // and Latin words find Devanagari names
  EXPECT_EQ(best({"gupta", "ji"}, {"गुप्ता जनरल स्टोर", "शर्मा ट्रेडर्स"}), std::vector<std::string>{"गुप्ता जनरल स्टोर"});
}

Plan narrowed(std::string_view command, const CompanyNames& names) {
  Plan plan = builtinPlan(command, "2025-02-12", kTally);
  narrowToName(plan, names);
  return plan;
}

const CompanyNames kNames{{"Sharma Kirana Stores", "Sharma Traders", "O'Brien & Co", "Sales Accounts"},
                          {"Parle-G Biscuit", "Tata Salt 1kg"}};

TEST(NarrowToName, PicksTheReportOfOneNameAndBindsIt) {
  Plan statement = narrowed("statement of account of sharma traders", kNames);
  EXPECT_EQ(statement.Title, "Ledger Statement: Sharma Traders");
  EXPECT_EQ(statement.name, "Sharma Traders");
  EXPECT_NE(statement.SQL.find(":name"), std::string::npos);

  Plan quoted = narrowed("o'brien ke pending bills receivable", kNames);
  EXPECT_EQ(quoted.name, "O'Brien & Co");
  EXPECT_EQ(quoted.SQL.find("O'Brien"), std::string::npos);

  Plan item = narrowed("Parle-G kitna bika", kNames);  // month-wise sales turn item-wise for an item
  EXPECT_EQ(item.Title, "Item-wise Sales: Parle-G Biscuit");
  Plan party = narrowed("kirana ki bikri", kNames);  // and into the register for a party
  EXPECT_EQ(party.Title, "GST Sales Register (invoice-wise): Sharma Kirana Stores");
}

TEST(NarrowToName, AsksWhichOneOrNotesTheWords) {
  Plan ambiguous = narrowed("sharma ka khata", kNames);
  EXPECT_TRUE(ambiguous.SQL.empty());
  EXPECT_EQ(ambiguous.Answer.substr(0, ambiguous.Answer.find('\n')), "Which one? Sharma Kirana Stores, Sharma Traders");

  Plan unknown = narrowed("sundry debtors xyzzy", kNames);
  EXPECT_EQ(unknown.SQL, builtinPlan("sundry debtors", "2025-02-12", kTally).SQL);
  EXPECT_EQ(unknown.Message, "No party or item named 'xyzzy' was found; showing all parties.");

  Plan sentence = narrowed("Sharma Traders ka hisaab zara jaldi se bhejo xyzzy", kNames);
  EXPECT_EQ(sentence.Title, "Ledger Statement: Sharma Traders");
  EXPECT_EQ(sentence.Message, "Words not understood: xyzzy.");
}

// Transliteration serves names only: a Devanagari name that sounds like a
// report word leaves the report the command asked for.
TEST(NarrowToName, DevanagariNamesLeaveTheReportAlone) {
  const CompanyNames names{{"Billa Traders", "Salem Stores", "Stockwell Agencies", "Sharma Kirana Stores"}, {}};
  struct Case {
    const char* command;
    const char* title;
  } cases[] = {
      {"बिल्ला ट्रेडर्स का खाता", "Ledger Statement: Billa Traders"},
      {"सेलम स्टोर्स की खरीद", "GST Purchase Register (invoice-wise): Salem Stores"},
      {"स्टॉकवेल का खाता", "Ledger Statement: Stockwell Agencies"},
      {"शर्मा किराना का खाता", "Ledger Statement: Sharma Kirana Stores"},
  };
  for (const auto& c : cases) EXPECT_EQ(narrowed(c.command, names).Title, c.title) << c.command;
}

TEST(AskForNames, FetchesTheNamesAndTheDataOfTheNarrowedReport) {
  EXPECT_EQ(builtinPlan("sharma ka hisaab", "2025-02-12", kTally).Need,
            (std::vector<std::string>{"ledgers", "stock", "vouchers"}));
  EXPECT_EQ(builtinPlan("parle ki bikri", "2025-02-12", kTally).Need,
            (std::vector<std::string>{"vouchers", "ledgers", "inventory", "stock"}));
}

}  // namespace

}  // namespace hisabot::planner
