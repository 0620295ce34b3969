// Periods named in words: single periods ("atoms") and the ranges built from them.
#include "planner/period.h"

#include <chrono>
#include <cstdio>
#include <map>

#include "base/dates.h"

namespace hisabot::planner {

std::string_view periodWordsText();

namespace {

using namespace std::chrono;

struct Span {
  sys_days from, to;
};

// An atom and the command words [begin, end) it took.
struct Atom {
  size_t begin = 0, end = 0;
  Span span;
};

constexpr const char* kMonthKeys[] = {"january", "february", "march",     "april",   "may",      "june",
                                      "july",    "august",   "september", "october", "november", "december"};

class PeriodWords {
 public:
  PeriodWords() {
    for (const WordSection& section : readWordTable(periodWordsText())) {
      for (const WordLine& line : section.lines) {
        for (const std::string& phrase : line.phrases) keys_[line.key].push_back(lexicon_.add(phrase));
      }
    }
  }
  const Lexicon& lexicon() const { return lexicon_; }
  // How many words a phrase of `key` takes at word i; 0 when none starts there.
  size_t at(const std::string& key, const std::vector<std::vector<int>>& matched, size_t i) const {
    size_t best = 0;
    auto it = keys_.find(key);
    if (it == keys_.end()) return 0;
    for (const Lexicon::Phrase& p : it->second) {
      if (p.size() > best && Lexicon::startsAt(p, matched, i)) best = p.size();
    }
    return best;
  }

 private:
  Lexicon lexicon_;
  std::map<std::string, std::vector<Lexicon::Phrase>> keys_;
};

const PeriodWords& periodWords() {
  static const PeriodWords words;
  return words;
}

std::optional<sys_days> isoDay(const std::string& iso) {
  int y = 0;
  unsigned m = 0, d = 0;
  if (iso.size() != 10 || std::sscanf(iso.c_str(), "%4d-%2u-%2u", &y, &m, &d) != 3) return std::nullopt;
  year_month_day ymd{year{y}, month{m}, day{d}};
  if (!ymd.ok()) return std::nullopt;
  return sys_days{ymd};
}

year_month financialYearStart(sys_days d) {
  year_month_day ymd{d};
  return {ymd.month() < April ? ymd.year() - years{1} : ymd.year(), April};
}

Span monthSpan(year_month ym) { return {sys_days{ym / 1}, sys_days{ym / last}}; }

Span monthsSpan(year_month first, int count) {
  return {sys_days{first / 1}, sys_days{(first + months{count - 1}) / last}};
}

// Digits only, as a number; -1 otherwise.
int number(std::u32string_view s) {
  if (s.empty() || s.size() > 4) return -1;
  int n = 0;
  for (char32_t c : s) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + static_cast<int>(c - '0');
  }
  return n;
}

bool isYear(std::u32string_view s) { return s.size() == 4 && number(s) >= 1900 && number(s) <= 2099; }

// "1", "21st", "2nd": a day of the month.
int dayNumber(std::u32string_view s) {
  size_t digits = s.find_first_not_of(U"0123456789");
  if (digits == std::u32string_view::npos) digits = s.size();
  std::u32string_view suffix = s.substr(digits);
  if (!suffix.empty() && suffix != U"st" && suffix != U"nd" && suffix != U"rd" && suffix != U"th") return -1;
  int n = digits <= 2 ? number(s.substr(0, digits)) : -1;
  return n >= 1 && n <= 31 ? n : -1;
}

// A day and month with no year: the latest such date not after today.
std::optional<sys_days> latestDay(unsigned d, unsigned m, sys_days today) {
  year y = year_month_day{today}.year();
  year_month_day ymd{y, month{m}, day{d}};
  if (ymd.ok() && sys_days{ymd} <= today) return sys_days{ymd};
  ymd = year_month_day{y - years{1}, month{m}, day{d}};
  if (!ymd.ok()) return std::nullopt;
  return sys_days{ymd};
}

class Parser {
 public:
  Parser(const CommandWords& words, sys_days today, sys_days tallyFrom)
      : words_(words), today_(today), tallyFrom_(tallyFrom), matched_(periodWords().lexicon().match(words)) {}

  std::optional<NamedPeriod> run() const {
    for (size_t i = 0; i < words_.tokens.size(); ++i) {
      if (auto atom = atomAt(i)) return withRangeWords(*atom);
    }
    return std::nullopt;
  }

  // A date that does not exist must not quietly become another period.
  std::string impossibleDate() const {
    for (size_t i = 0; i < words_.tokens.size(); ++i) {
      if (auto atom = atomAt(i)) {
        i = atom->end - 1;
        continue;
      }
      if (looksNumericDate(text(i)) && !numericDate(text(i))) return wordsText(i, i + 1);
      int d = dayNumber(text(i));
      unsigned m = d > 0 && has(i + 1) ? monthAt(i + 1) : 0;
      if (m && !dateAt(i)) return wordsText(i, has(i + 2) && isYear(text(i + 2)) ? i + 3 : i + 2);
    }
    return "";
  }

 private:
  size_t at(const char* key, size_t i) const {
    return i < words_.tokens.size() ? periodWords().at(key, matched_, i) : 0;
  }
  const std::u32string& text(size_t i) const { return words_.tokens[i].text; }
  bool has(size_t i) const { return i < words_.tokens.size(); }

  // A month name at word i: 1 to 12, or 0.
  unsigned monthAt(size_t i) const {
    for (unsigned m = 0; m < 12; ++m) {
      if (!at(kMonthKeys[m], i)) continue;
      // "may I see the sales" asks politely and names no month
      if (m == 4 && has(i + 1) && (text(i + 1) == U"i" || text(i + 1) == U"we" || text(i + 1) == U"you")) return 0;
      return m + 1;
    }
    return 0;
  }

  std::optional<Atom> atomAt(size_t i) const {
    if (size_t n = at("today", i)) return Atom{i, i + n, {today_, today_}};
    if (size_t n = at("yesterday", i)) return Atom{i, i + n, {today_ - days{1}, today_ - days{1}}};
    if (size_t n = at("day before yesterday", i)) return Atom{i, i + n, {today_ - days{2}, today_ - days{2}}};
    if (size_t n = at("this", i)) return thisUnit(i, i + n);
    if (size_t n = at("last", i)) return lastUnit(i, i + n);
    if (auto a = quarterAt(i)) return a;
    if (auto a = financialYearAt(i)) return a;
    if (auto a = dateAt(i)) return a;
    if (unsigned m = monthAt(i)) return monthAtom(i, m);
    return std::nullopt;
  }

  // The unit word at i, unless "wise" follows it ("this month wise" groups by month).
  std::string unitAt(size_t i, size_t& len) const {
    for (const char* unit : {"week", "month", "quarter", "year", "day"}) {
      len = at(unit, i);
      if (len && !at("wise", i + len)) return unit;
    }
    return "";
  }

  std::optional<Atom> thisUnit(size_t begin, size_t i) const {
    size_t len = 0;
    std::string unit = unitAt(i, len);
    if (unit.empty() || unit == "day") return std::nullopt;
    return Atom{begin, i + len, {currentStart(unit), today_}};
  }

  sys_days currentStart(const std::string& unit) const {
    year_month_day t{today_};
    if (unit == "week") return today_ - (weekday{today_} - Monday);
    if (unit == "month") return sys_days{t.year() / t.month() / 1};
    year_month fy = financialYearStart(today_);
    if (unit == "year") return sys_days{fy / 1};
    return sys_days{quarterStart(fy, today_) / 1};
  }

  static year_month quarterStart(year_month fy, sys_days d) {
    year_month_day ymd{d};
    int monthsIn = (static_cast<int>(ymd.year()) - static_cast<int>(fy.year())) * 12 +
                   static_cast<int>(static_cast<unsigned>(ymd.month())) - 4;
    return fy + months{monthsIn / 3 * 3};
  }

  std::optional<Atom> lastUnit(size_t begin, size_t i) const {
    size_t len = 0;
    int count = has(i) ? number(text(i)) : -1;
    if (count > 0) {
      std::string unit = unitAt(i + 1, len);
      if (unit.empty() || unit == "quarter" || unit == "year") return std::nullopt;
      return Atom{begin, i + 1 + len, {lastCountStart(unit, count), today_}};
    }
    std::string unit = unitAt(i, len);
    if (unit.empty() || unit == "day") return std::nullopt;
    return Atom{begin, i + len, previous(unit)};
  }

  sys_days lastCountStart(const std::string& unit, int count) const {
    if (unit == "day") return today_ - days{count - 1};
    if (unit == "week") return today_ - days{7 * count - 1};
    year_month_day t{today_};
    year_month_day back = t - months{count};
    if (!back.ok()) back = back.year() / back.month() / last;
    return sys_days{back} + days{1};
  }

  Span previous(const std::string& unit) const {
    if (unit == "week") {
      sys_days monday = currentStart("week") - days{7};
      return {monday, monday + days{6}};
    }
    year_month_day t{today_};
    if (unit == "month") return monthSpan(t.year() / t.month() - months{1});
    year_month fy = financialYearStart(today_);
    if (unit == "year") return monthsSpan(fy - years{1}, 12);
    return monthsSpan(quarterStart(fy, today_) - months{3}, 3);
  }

  // "q1" to "q4": that quarter of today's financial year, or of the year before
  // when it has not begun yet; a financial year may follow ("q2 2023-24").
  std::optional<Atom> quarterAt(size_t i) const {
    const std::u32string& t = text(i);
    if (t.size() != 2 || t[0] != 'q' || t[1] < '1' || t[1] > '4') return std::nullopt;
    int n = static_cast<int>(t[1] - '1');
    year_month fy = financialYearStart(today_);
    size_t end = i + 1;
    if (auto named = financialYearAt(i + 1)) {
      fy = year_month_day{named->span.from}.year() / April;
      end = named->end;
    } else if (sys_days{(fy + months{3 * n}) / 1} > today_) {
      fy -= years{1};
    }
    Span q = monthsSpan(fy + months{3 * n}, 3);
    if (q.to > today_ && q.from <= today_) q.to = today_;
    return Atom{i, end, q};
  }

  // "2023-24", "2023-2024", or "fy" before either (also "fy 23-24").
  std::optional<Atom> financialYearAt(size_t i) const {
    if (!has(i)) return std::nullopt;
    size_t named = at("year", i);
    size_t pos = named && has(i + named) ? i + named : i;
    const std::u32string& t = text(pos);
    size_t dash = t.find(U'-');
    if (dash == std::u32string::npos) return std::nullopt;
    int first = number(t.substr(0, dash)), second = number(t.substr(dash + 1));
    if (dash == 2 && named && first >= 0 && second >= 0) first += 2000, second += 2000;
    if (dash != 2 && dash != 4) return std::nullopt;
    if (first < 1900 || first > 2099) return std::nullopt;
    if (second != first + 1 && second != (first + 1) % 100) return std::nullopt;
    return Atom{i, pos + 1, monthsSpan(year{first} / April, 12)};
  }

  // "1/4/2024", "1-4-2024", "1.4.2024", "1/4", "1 april 2024", "1st apr".
  std::optional<Atom> dateAt(size_t i) const {
    if (auto d = numericDate(text(i))) return Atom{i, i + 1, {*d, *d}};
    int d = dayNumber(text(i));
    unsigned m = d > 0 && has(i + 1) ? monthAt(i + 1) : 0;
    if (!m) return std::nullopt;
    size_t end = i + 2;
    std::optional<sys_days> day;
    if (has(end) && isYear(text(end))) {
      year_month_day ymd{year{number(text(end))}, month{m}, std::chrono::day{static_cast<unsigned>(d)}};
      if (ymd.ok()) day = sys_days{ymd};
      ++end;
    } else {
      day = latestDay(static_cast<unsigned>(d), m, today_);
    }
    if (!day) return std::nullopt;
    return Atom{i, end, {*day, *day}};
  }

  // "31/4/2024", "31.4.24", "31/4": a day and a month of one or two digits,
  // perhaps a year, joined by one mark ("2.5" is a number).
  static bool looksNumericDate(const std::u32string& t) {
    size_t a = t.find_first_of(U"/.-");
    if (a == std::u32string::npos || a == 0 || a > 2) return false;
    size_t b = t.find(t[a], a + 1);
    std::u32string_view m = std::u32string_view(t).substr(a + 1, b == std::u32string::npos ? std::u32string::npos : b - a - 1);
    if (m.empty() || m.size() > 2 || number(m) < 0 || number(t.substr(0, a)) < 0) return false;
    // Without a year only a day and a month that each could be one count ("22-23" is no date).
    if (b == std::u32string::npos) return t[a] != '.' && number(t.substr(0, a)) <= 31 && number(m) <= 12;
    std::u32string_view y = std::u32string_view(t).substr(b + 1);
    return (y.size() == 2 || y.size() == 4) && number(y) >= 0;
  }

  std::string wordsText(size_t begin, size_t end) const {
    return words_.text.substr(words_.tokens[begin].begin, words_.tokens[end - 1].end - words_.tokens[begin].begin);
  }

  std::optional<sys_days> numericDate(const std::u32string& t) const {
    size_t a = t.find_first_of(U"/.-");
    if (a == std::u32string::npos) return std::nullopt;
    size_t b = t.find(t[a], a + 1);
    int d = number(t.substr(0, a));
    int m = number(t.substr(a + 1, b == std::u32string::npos ? std::u32string::npos : b - a - 1));
    if (a > 2 || d < 1 || m < 1 || m > 12) return std::nullopt;
    if (b == std::u32string::npos) {
      // "2.5" is more often a number than the 2nd of May
      if (t[a] == '.') return std::nullopt;
      return latestDay(static_cast<unsigned>(d), static_cast<unsigned>(m), today_);
    }
    std::u32string_view ys = std::u32string_view(t).substr(b + 1);
    int y = number(ys);
    if (ys.size() == 2 && y >= 0) y += 2000;
    else if (!isYear(ys)) return std::nullopt;
    year_month_day ymd{year{y}, month{static_cast<unsigned>(m)}, day{static_cast<unsigned>(d)}};
    if (!ymd.ok()) return std::nullopt;
    return sys_days{ymd};
  }

  // A month name with or without a year; without one, the latest such month
  // that has begun by today.
  Atom monthAtom(size_t i, unsigned m) const {
    if (has(i + 1) && isYear(text(i + 1))) return {i, i + 2, monthSpan(year{number(text(i + 1))} / month{m})};
    year y = year_month_day{today_}.year();
    if (sys_days{y / month{m} / 1} > today_) y -= years{1};
    return {i, i + 1, monthSpan(y / month{m})};
  }

  // Ranges and open ends around the first atom.
  std::optional<NamedPeriod> withRangeWords(const Atom& a) const {
    size_t begin = a.begin, end = a.end;
    std::optional<Span> span;
    if (size_t joiner = at("to", a.end); joiner && has(a.end + joiner)) {
      if (auto b = atomAt(a.end + joiner)) {
        span = Span{a.span.from, b->span.to};
        end = b->end + at("after end", b->end);
      }
    }
    if (span) {
      if (a.begin > 0 && at("from", a.begin - 1)) --begin;
    } else if (a.begin > 0 && (at("since", a.begin - 1) || at("from", a.begin - 1))) {
      span = Span{a.span.from, today_};
      --begin;
    } else if (size_t n = at("after start", a.end)) {
      span = Span{a.span.from, today_};
      end += n;
    } else if (size_t n = tillBefore(a.begin)) {
      span = Span{tallyFrom_, a.span.to};
      begin -= n;
    } else if (size_t n = at("after end", a.end)) {
      span = Span{tallyFrom_, a.span.to};
      end += n;
    } else {
      span = a.span;
    }
    if (span->from > span->to) return std::nullopt;
    NamedPeriod named{{isoDate(span->from), isoDate(span->to)}, {}};
    for (size_t i = begin; i < end; ++i) named.used.push_back(i);
    return named;
  }

  // The length of a "till" phrase that ends just before word i.
  size_t tillBefore(size_t i) const {
    for (size_t n = 1; n <= 2 && n <= i; ++n) {
      if (at("till", i - n) == n) return n;
    }
    return 0;
  }

  const CommandWords& words_;
  sys_days today_, tallyFrom_;
  std::vector<std::vector<int>> matched_;
};

}  // namespace

std::optional<NamedPeriod> namedPeriod(const CommandWords& words, std::string_view today, const DateSpan& tally) {
  auto t = isoDay(std::string(today));
  if (!t) return std::nullopt;
  auto start = isoDay(tally.from);
  return Parser(words, *t, start ? *start : sys_days{financialYearStart(*t) / 1}).run();
}

std::string impossibleDate(const CommandWords& words, std::string_view today) {
  auto t = isoDay(std::string(today));
  if (!t) return "";
  return Parser(words, *t, sys_days{financialYearStart(*t) / 1}).impossibleDate();
}

}  // namespace hisabot::planner
