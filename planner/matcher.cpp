// Scoring the ready-made reports against the words of a command.
#include "planner/matcher.h"

#include <algorithm>

namespace hisabot::planner {

std::string_view reportVocabulary();

namespace {

struct WordGroup {
  bool must = false;
  std::vector<Lexicon::Phrase> phrases;
};

struct Vocabulary {
  Lexicon lexicon;
  std::vector<std::vector<WordGroup>> groups;  // per report, in catalogue order
  std::vector<std::vector<std::string>> examples;  // per report: Latin, then Devanagari
};

const Vocabulary& vocabulary() {
  static const Vocabulary vocab = [] {
    Vocabulary v;
    const auto& reports = readyReports();
    v.groups.resize(reports.size());
    v.examples.resize(reports.size());
    for (const WordSection& section : readWordTable(reportVocabulary())) {
      auto it =
          std::find_if(reports.begin(), reports.end(), [&](const ReadyReport& r) { return r.ID == section.name; });
      if (it == reports.end()) continue;
      size_t report = it - reports.begin();
      for (const WordLine& line : section.lines) {
        if (line.key == "example") {
          v.examples[report] = line.phrases;
          continue;
        }
        WordGroup group{line.key == "must", {}};
        for (const std::string& phrase : line.phrases) group.phrases.push_back(v.lexicon.add(phrase));
        v.groups[report].push_back(std::move(group));
      }
    }
    return v;
  }();
  return vocab;
}

// The command's words as matched, and for each table word the command words that match it.
struct Matched {
  std::vector<std::vector<int>> ids;
  std::vector<std::vector<size_t>> where;
};

Matched matchedWords(const CommandWords& words) {
  Matched m{vocabulary().lexicon.match(words), std::vector<std::vector<size_t>>(vocabulary().lexicon.size())};
  for (size_t i = 0; i < m.ids.size(); ++i) {
    for (int id : m.ids[i]) m.where[id].push_back(i);
  }
  return m;
}

ReportMatch fit(size_t report, const Matched& matched, bool& complete) {
  const std::vector<WordGroup>& groups = vocabulary().groups[report];
  ReportMatch m{&readyReports()[report], 0, {}};
  complete = !groups.empty();
  for (const WordGroup& g : groups) {
    bool hit = false;
    for (const Lexicon::Phrase& p : g.phrases) {
      for (size_t start : matched.where[p.front()]) {
        if (!Lexicon::startsAt(p, matched.ids, start)) continue;
        hit = true;
        for (size_t i = start; i < start + p.size(); ++i) m.used.push_back(i);
      }
    }
    m.score += hit;
    if (g.must && !hit) complete = false;
  }
  std::sort(m.used.begin(), m.used.end());
  m.used.erase(std::unique(m.used.begin(), m.used.end()), m.used.end());
  return m;
}

bool isSide(const ReadyReport* report, BookSide side) { return report && report->Side == side; }

bool isOneSide(const ReadyReport* report) {
  return isSide(report, BookSide::receivable) || isSide(report, BookSide::payable);
}

const ReadyReport* listOfBothSides() {
  const auto& reports = readyReports();
  auto it = std::find_if(reports.begin(), reports.end(), [](const ReadyReport& r) { return r.Side == BookSide::both; });
  return it == reports.end() ? nullptr : &*it;
}

}  // namespace

ReportMatch matchReport(const CommandWords& words) {
  Matched matched = matchedWords(words);
  ReportMatch best;
  bool receivable = false, payable = false;
  std::vector<size_t> sidesUsed;
  for (size_t r = 0; r < readyReports().size(); ++r) {
    bool complete = false;
    ReportMatch m = fit(r, matched, complete);
    if (!complete) continue;
    receivable = receivable || isSide(m.report, BookSide::receivable);
    payable = payable || isSide(m.report, BookSide::payable);
    if (isOneSide(m.report)) sidesUsed.insert(sidesUsed.end(), m.used.begin(), m.used.end());
    if (m.score > best.score || (m.score == best.score && m.used.size() > best.used.size())) best = std::move(m);
  }
  // A command that asks for what is to come in and what is to go out together
  // ("lena dena dono", "debtors and creditors") gets the list of both.
  const ReadyReport* both = listOfBothSides();
  if (both && isOneSide(best.report) && receivable && payable) {
    best.report = both;
    std::sort(sidesUsed.begin(), sidesUsed.end());
    sidesUsed.erase(std::unique(sidesUsed.begin(), sidesUsed.end()), sidesUsed.end());
    best.used = std::move(sidesUsed);
  }
  return best;
}

std::string reportExample(const ReadyReport& report, Lang lang) {
  for (const std::string& example : vocabulary().examples[&report - readyReports().data()]) {
    if (commandLang(example) == lang) return example;
  }
  return {};
}

std::vector<const ReadyReport*> closestReports(const CommandWords& words, size_t count) {
  Matched matched = matchedWords(words);
  std::vector<ReportMatch> all;
  for (size_t r = 0; r < readyReports().size(); ++r) {
    bool complete = false;
    all.push_back(fit(r, matched, complete));
  }
  std::stable_sort(all.begin(), all.end(), [](const ReportMatch& a, const ReportMatch& b) { return a.score > b.score; });
  std::vector<const ReadyReport*> out;
  for (size_t i = 0; i < count && i < all.size(); ++i) out.push_back(all[i].report);
  return out;
}

}  // namespace hisabot::planner
