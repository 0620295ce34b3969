// Reading Tally's numbers, amounts and dates.
#include "intake/values.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "base/text.h"
#include "base/utf8.h"
#include "intake/datasets.h"

namespace hisabot::intake {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isRegexSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

size_t digitsFrom(std::string_view s, size_t i) {
  size_t j = i;
  while (j < s.size() && isDigit(s[j])) ++j;
  return j - i;
}

// The value of a run of digits (at most nine, so it cannot overflow).
int smallNumber(std::string_view digits) {
  int v = 0;
  for (char c : digits) v = v * 10 + (c - '0');
  return v;
}

std::string isoText(int year, int month, int day) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", year, month, day);
  return buf;
}

bool isLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysIn(int year, int month) {
  static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeap(year) ? 29 : days[month - 1];
}

// Year, month and day of a real calendar date written exactly YYYY-MM-DD.
bool calendarDate(std::string_view s, int& year, int& month, int& day) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
  if (digitsFrom(s, 0) != 4 || digitsFrom(s, 5) != 2 || digitsFrom(s, 8) != 2) return false;
  year = smallNumber(s.substr(0, 4));
  month = smallNumber(s.substr(5, 2));
  day = smallNumber(s.substr(8, 2));
  return month >= 1 && month <= 12 && day >= 1 && day <= daysIn(year, month);
}

// A whole-text match of \d+(?:\.\d+)?
bool isNumber(std::string_view s) {
  size_t i = digitsFrom(s, 0);
  if (i == 0) return false;
  if (i == s.size()) return true;
  return s[i] == '.' && digitsFrom(s, i + 1) == s.size() - i - 1 && i + 1 < s.size();
}

bool isDateSeparator(char c) { return c == '-' || c == '/' || c == ' ' || c == '.'; }

// ^(\d{4})-(\d{1,2})-(\d{1,2})$
bool looseIso(std::string_view s, std::string& out) {
  if (s.size() < 8 || digitsFrom(s, 0) != 4 || s[4] != '-') return false;
  size_t m = digitsFrom(s, 5);
  if (m < 1 || m > 2 || 5 + m >= s.size() || s[5 + m] != '-') return false;
  size_t d = digitsFrom(s, 6 + m);
  if (d < 1 || d > 2 || 6 + m + d != s.size()) return false;
  out = isoText(smallNumber(s.substr(0, 4)), smallNumber(s.substr(5, m)), smallNumber(s.substr(6 + m, d)));
  return true;
}

// ^(\d{1,2})[-/ .]([A-Za-z]{3,9}|\d{1,2})[-/ .](\d{2,4})$; false also when the month is unknown.
bool dayMonthYear(std::string_view s, std::string& out) {
  size_t d = digitsFrom(s, 0);
  if (d < 1 || d > 2 || d >= s.size() || !isDateSeparator(s[d])) return false;
  size_t ms = d + 1, me = ms;
  int month;
  if (size_t md = digitsFrom(s, ms)) {
    if (md > 2) return false;
    me = ms + md;
    month = smallNumber(s.substr(ms, md));
  } else {
    while (me < s.size() && isAsciiLetter(s[me])) ++me;
    if (me - ms < 3 || me - ms > 9) return false;
    month = monthNumber(s.substr(ms, me - ms));
  }
  if (me >= s.size() || !isDateSeparator(s[me])) return false;
  size_t y = digitsFrom(s, me + 1);
  if (y < 2 || y > 4 || me + 1 + y != s.size()) return false;
  if (month == 0) return false;
  int year = smallNumber(s.substr(me + 1, y));
  if (year < 100) year += 2000;
  out = isoText(year, month, smallNumber(s.substr(0, d)));
  return true;
}

// (?i)(?:^|[^a-z])(dr|cr)\.?\s*$ : 'd', 'c' or 0 for no match. Under (?i)
// the class [a-z] also holds U+017F and U+212A, which fold to s and k.
char drCrSuffix(std::string_view s) {
  size_t e = s.size();
  while (e > 0 && isRegexSpace(s[e - 1])) --e;
  if (e > 0 && s[e - 1] == '.') --e;
  if (e < 2) return 0;
  char a = static_cast<char>(s[e - 2] | 0x20), b = static_cast<char>(s[e - 1] | 0x20);
  if (b != 'r' || (a != 'd' && a != 'c')) return 0;
  size_t start = e - 2;
  if (start > 0) {
    if (isAsciiLetter(s[start - 1])) return 0;
    std::string_view before = s.substr(0, start);
    if (before.ends_with("\xC5\xBF") || before.ends_with("\xE2\x84\xAA")) return 0;
  }
  return a;
}

std::vector<std::string_view> valuesOf(const Row& row, std::initializer_list<std::string_view> tags) {
  std::vector<std::string_view> values;
  for (std::string_view tag : tags) values.push_back(row[tag]);
  return values;
}

}  // namespace

double num(std::string_view text) {
  std::string stripped;
  std::string_view s = text;
  if (text.find_first_of(", ") != std::string_view::npos) {
    for (char c : text) {
      if (c != ',' && c != ' ') stripped += c;
    }
    s = stripped;
  }
  size_t start = 0;
  while (start < s.size() && !isDigit(s[start])) ++start;
  if (start == s.size()) return 0;
  size_t end = start + digitsFrom(s, start);
  if (end + 1 < s.size() && s[end] == '.' && isDigit(s[end + 1])) end += 1 + digitsFrom(s, end + 1);
  // ".5" is half, but the dot of "Rs.500" closes an abbreviation
  if (start > 0 && s[start - 1] == '.' && (start == 1 || !isAsciiLetter(s[start - 2]))) --start;
  double value = 0;
  auto [ptr, ec] = std::from_chars(s.data() + start, s.data() + end, value, std::chars_format::fixed);
  if (ec == std::errc::result_out_of_range) value = std::numeric_limits<double>::infinity();
  bool negative = s.find("(-)") != std::string_view::npos || (start > 0 && s[start - 1] == '-');
  return negative ? -value : value;
}

std::pair<std::string_view, double> firstNum(std::span<const std::string_view> values) {
  for (std::string_view text : values) {
    double x = num(text);
    if (x != 0) return {text, x};
  }
  return {{}, 0};
}

std::pair<std::string_view, double> firstNum(const Row& row, std::initializer_list<std::string_view> tags) {
  return firstNum(valuesOf(row, tags));
}

double amount(const Row& row, std::string_view dcTag, std::initializer_list<std::string_view> tags) {
  return amount(row[dcTag], valuesOf(row, tags));
}

double amount(std::string_view dc, std::span<const std::string_view> forms) {
  auto [text, x] = firstNum(forms);
  if (x == 0) return 0;
  // only the marker's first letter counts, in either case
  std::string_view m = trimSpace(dc);
  char first = m.empty() ? drCrSuffix(text) : static_cast<char>(m[0] | 0x20);
  if (first == 'd') return std::fabs(x);
  if (first == 'c') return -std::fabs(x);
  return x < 0 ? std::fabs(x) : -std::fabs(x);
}

DrCr drcr(double amount) { return amount > 0 ? DrCr{amount, 0} : DrCr{0, amount < 0 ? -amount : 0}; }

std::string isoDate(std::string_view text) {
  std::string_view s = trimSpace(text);
  if (s.size() == 8 && isNumber(s)) {
    return std::string(s.substr(0, 4)) + "-" + std::string(s.substr(4, 2)) + "-" + std::string(s.substr(6, 2));
  }
  std::string out;
  if (looseIso(s, out) || dayMonthYear(s, out)) return out;
  return std::string(s);
}

bool validDate(std::string_view text) {
  int year, month, day;
  return calendarDate(text, year, month, day) && year >= 1950 && year <= 2100;
}

std::string firstDate(std::span<const std::string_view> values) {
  for (std::string_view text : values) {
    std::string d = isoDate(text);
    if (validDate(d)) return d;
  }
  return "";
}

std::string firstDate(const Row& row, std::initializer_list<std::string_view> tags) {
  return firstDate(valuesOf(row, tags));
}

std::string tallyDate(std::string_view text) {
  static constexpr const char* names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  int year, month, day;
  if (!calendarDate(text, year, month, day)) return std::string(text);
  return std::to_string(day) + "-" + names[month - 1] + "-" + std::to_string(year);
}

}  // namespace hisabot::intake
