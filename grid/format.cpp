// Grid formatting: Indian numbers, the host's dates, width classes and wrapped text rows.
#include "grid/format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>

#include "base/text.h"
#include "base/utf8.h"

namespace hisabot::grid {

namespace {

constexpr int kLineWidth = 118;
// Counted in characters: Tally draws a Devanagari letter as wide as a Latin one.
constexpr size_t kWrapChars = 110;

std::string groupIndian(std::string_view digits) {
  if (digits.size() <= 3) return std::string(digits);
  std::string_view head = digits.substr(0, digits.size() - 3);
  std::string out;
  size_t first = head.size() % 2 == 0 ? 2 : 1;
  out += head.substr(0, first);
  for (size_t i = first; i < head.size(); i += 2) {
    out += ',';
    out += head.substr(i, 2);
  }
  out += ',';
  out += digits.substr(digits.size() - 3);
  return out;
}

bool isIsoDateShape(std::string_view s) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (s[i] < '0' || s[i] > '9') return false;
  }
  return true;
}

constexpr const char* kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool allDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "Apr" for "04"; empty for anything that is no month.
std::string_view monthName(std::string_view mm) {
  if (!allDigits(mm)) return {};
  int m = (mm[0] - '0') * 10 + (mm[1] - '0');
  return m >= 1 && m <= 12 ? kMonthNames[m - 1] : std::string_view{};
}

}  // namespace

std::string dateCell(const std::string& s) {
  if (isIsoDateShape(s) && !monthName(s.substr(5, 2)).empty()) {
    int day = (s[8] - '0') * 10 + (s[9] - '0');
    return std::to_string(day) + "-" + std::string(monthName(s.substr(5, 2))) + "-" + s.substr(0, 4);
  }
  if (s.size() == 7 && s[4] == '-' && allDigits(s.substr(0, 4)) && !monthName(s.substr(5, 2)).empty()) {
    return std::string(monthName(s.substr(5, 2))) + "-" + s.substr(0, 4);
  }
  return s;
}

std::string amountCell(double value) { return std::fabs(value) < 0.005 ? "" : indian(value); }

std::string balanceCell(double value) {
  std::string cell = amountCell(std::fabs(value));
  return cell.empty() ? cell : cell + (value > 0 ? " Dr" : " Cr");
}

namespace {

struct CellText {
  std::string operator()(std::monostate) const { return ""; }
  std::string operator()(int64_t v) const { return std::to_string(v); }
  std::string operator()(double v) const { return amountCell(v); }
  std::string operator()(const std::string& s) const { return dateCell(s); }
  std::string operator()(const Blob& b) const { return b.bytes; }
};

bool isNumber(const Value& v) { return std::holds_alternative<int64_t>(v) || std::holds_alternative<double>(v); }

bool isEmptyText(const Value& v) {
  const auto* s = std::get_if<std::string>(&v);
  return s && s->empty();
}

std::string columnKind(const std::vector<ValueRow>& rows, size_t col) {
  bool anyNumber = false;
  for (const auto& row : rows) {
    const Value& v = row[col];
    if (isNumber(v)) {
      anyNumber = true;
    } else if (!std::holds_alternative<std::monostate>(v) && !isEmptyText(v)) {
      return "T";
    }
  }
  return anyNumber ? "N" : "T";
}

// A heading such as "Balance", "Closing Balance" or a bare "closing": a signed figure the host shows with Dr/Cr.
bool namesABalance(const std::string& heading) {
  std::string h = lowerAscii(heading);
  return h.find("balance") != std::string::npos || h == "closing" || h == "opening" || h == "bal";
}

size_t codePoints(std::string_view s) {
  size_t n = 0;
  for (size_t pos = 0; pos < s.size(); pos += decodeRune(s, pos).width) ++n;
  return n;
}

// Characters a column of `cls` shows: the add-on draws a thin border inside every column but the first.
size_t shownChars(const std::string& cls, size_t column) {
  return static_cast<size_t>(classWidths().at(cls)) - (column == 0 ? 0 : 1);
}

// The narrowest class of the kind that shows `chars` whole; the widest when none does.
std::string classFor(const std::string& kind, size_t chars, size_t column) {
  const std::vector<std::string> ladder = kind == "N" ? std::vector<std::string>{"K", "N"}
                                                      : std::vector<std::string>{"S", "M", "L"};
  for (const auto& cls : ladder) {
    if (shownChars(cls, column) >= chars) return cls;
  }
  return ladder.back();
}

std::string widerClass(const std::string& cls) {
  if (cls == "S") return "M";
  if (cls == "M") return "L";
  return cls == "K" ? "N" : "";
}

int totalWidth(const std::vector<std::string>& classes) {
  int total = 0;
  for (const auto& cls : classes) {
    auto it = classWidths().find(cls);
    if (it != classWidths().end()) total += it->second;
  }
  return total;
}

// The widest cell of each column, in characters.
std::vector<size_t> cellWidths(size_t count, const Cells& cells) {
  std::vector<size_t> widths(count, 0);
  for (const auto& row : cells) {
    for (size_t i = 0; i < count; ++i) widths[i] = std::max(widths[i], codePoints(row[i]));
  }
  return widths;
}

// The text column that takes the rest of the line: the longest (the first on a tie); but when several are
// too long for L, the shortest of those, as a name is whole there and the longer free text (a narration)
// is cut in L. With no text column the first fills.
size_t fillColumn(const std::vector<std::string>& kinds, const std::vector<size_t>& widths) {
  std::optional<size_t> longest, shortestTooLong;
  for (size_t i = 0; i < kinds.size(); ++i) {
    if (kinds[i] == "N") continue;
    if (!longest || widths[i] > widths[*longest]) longest = i;
    bool tooLong = widths[i] > shownChars("L", i);
    if (tooLong && (!shortestTooLong || widths[i] < widths[*shortestTooLong])) shortestTooLong = i;
  }
  return shortestTooLong ? *shortestTooLong : longest.value_or(0);
}

// The fill column, and for every other column the narrowest class its cells fit; a grid without
// rows sizes by its headings.
std::vector<std::string> fittedClasses(const std::vector<std::string>& columns, const std::vector<std::string>& kinds,
                                       const Cells& cells) {
  std::vector<size_t> widths = cellWidths(columns.size(), cells);
  if (cells.empty()) {
    for (size_t i = 0; i < columns.size(); ++i) widths[i] = codePoints(columns[i]);
  }
  size_t fill = fillColumn(kinds, widths);
  std::vector<std::string> classes;
  for (size_t i = 0; i < columns.size(); ++i) classes.push_back(i == fill ? "F" : classFor(kinds[i], widths[i], i));
  return classes;
}

// Narrows the rightmost `from` columns to `to` until the line fits.
void narrow(std::vector<std::string>& classes, const std::string& from, const std::string& to) {
  int total = totalWidth(classes);
  for (size_t i = classes.size(); i-- > 0;) {
    if (total <= kLineWidth) return;
    if (classes[i] != from) continue;
    total += classWidths().at(to) - classWidths().at(from);
    classes[i] = to;
  }
}

// Headings may be shortened; a column widens for its heading only while the line keeps room for the
// fill column's `fillChars`.
void widenForHeadings(const std::vector<std::string>& columns, std::vector<std::string>& classes, int fillChars) {
  int spare = kLineWidth - totalWidth(classes) - fillChars;
  for (size_t i = 0; i < columns.size(); ++i) {
    for (std::string wider = widerClass(classes[i]); classes[i] != "F" && !wider.empty(); wider = widerClass(wider)) {
      if (shownChars(classes[i], i) >= codePoints(columns[i])) break;
      int extra = classWidths().at(wider) - classWidths().at(classes[i]);
      if (extra > spare) break;
      spare -= extra;
      classes[i] = wider;
    }
  }
}

// The number column whose leaving out tells least: the fewest filled cells, the rightmost on a tie.
std::optional<size_t> leastFilledNumberColumn(const std::vector<std::string>& kinds, const Cells& cells) {
  std::optional<size_t> least;
  size_t leastFilled = 0;
  for (size_t i = kinds.size(); i-- > 0;) {
    if (kinds[i] != "N") continue;
    size_t filled = std::count_if(cells.begin(), cells.end(), [i](const CellRow& row) { return !row[i].empty(); });
    if (!least || filled < leastFilled) {
      least = i;
      leastFilled = filled;
    }
  }
  return least;
}

void eraseColumn(std::vector<std::string>& columns, FormattedGrid& grid, size_t c) {
  columns.erase(columns.begin() + static_cast<long>(c));
  grid.kinds.erase(grid.kinds.begin() + static_cast<long>(c));
  for (CellRow& row : grid.cells) row.erase(row.begin() + static_cast<long>(c));
}

void appendRow(Cells& rows, std::string_view indent, const std::string& text) {
  rows.push_back({std::string(indent) + text});
}

void wrapLine(Cells& rows, std::string_view line) {
  size_t indentLen = line.find_first_not_of(' ');
  if (indentLen == std::string_view::npos) indentLen = line.size();
  std::string_view indent = line.substr(0, indentLen);
  std::string current;
  size_t currentChars = 0;
  size_t pos = 0;
  while (pos < line.size()) {
    Rune r = decodeRune(line, pos);
    if (isUnicodeSpace(r.cp)) {
      pos += r.width;
      continue;
    }
    size_t start = pos;
    while (pos < line.size() && !isUnicodeSpace((r = decodeRune(line, pos)).cp)) pos += r.width;
    std::string_view word = line.substr(start, pos - start);
    size_t wordChars = codePoints(word);
    if (!current.empty() && currentChars + 1 + wordChars > kWrapChars) {
      appendRow(rows, indent, current);
      current.clear();
      currentChars = 0;
    }
    if (!current.empty()) {
      current += ' ';
      ++currentChars;
    }
    current += word;
    currentChars += wordChars;
  }
  if (!current.empty()) appendRow(rows, indent, current);
}

}  // namespace

const std::map<std::string, int>& classWidths() {
  static const std::map<std::string, int> widths{{"S", 12}, {"M", 18}, {"L", 28}, {"K", 11}, {"N", 17}};
  return widths;
}

std::string indian(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
  char buf[400];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::fixed, 2);
  std::string_view fixed(buf, static_cast<size_t>(end - buf));
  size_t point = fixed.find('.');
  return (value < 0 ? "-" : "") + groupIndian(fixed.substr(0, point)) + std::string(fixed.substr(point));
}

FormattedGrid formatGrid(const std::vector<std::string>& columns, const std::vector<ValueRow>& rows) {
  FormattedGrid grid;
  std::vector<bool> balance;
  for (size_t c = 0; c < columns.size(); ++c) {
    grid.kinds.push_back(columnKind(rows, c));
    balance.push_back(grid.kinds.back() == "N" && namesABalance(columns[c]));
  }
  for (const auto& row : rows) {
    CellRow& cells = grid.cells.emplace_back();
    for (size_t c = 0; c < row.size(); ++c) {
      const Value& v = row[c];
      if (balance[c] && isNumber(v)) {
        cells.push_back(balanceCell(std::holds_alternative<double>(v) ? std::get<double>(v)
                                                                      : static_cast<double>(std::get<int64_t>(v))));
      } else {
        cells.push_back(std::visit(CellText{}, v));
      }
    }
  }
  return grid;
}

void dropEmptyColumns(std::vector<std::string>& columns, FormattedGrid& grid) {
  if (grid.cells.empty()) return;
  for (size_t c = columns.size(); c-- > 0 && columns.size() > 1;) {
    bool empty = std::all_of(grid.cells.begin(), grid.cells.end(), [c](const CellRow& row) { return row[c].empty(); });
    if (empty) eraseColumn(columns, grid, c);
  }
}

std::vector<std::string> layout(const std::vector<std::string>& columns, const std::vector<std::string>& kinds,
                                const Cells& cells) {
  if (columns.empty()) return {"F"};
  std::vector<std::string> classes = fittedClasses(columns, kinds, cells);
  narrow(classes, "L", "M");
  narrow(classes, "M", "S");
  std::vector<size_t> widths = cellWidths(columns.size(), cells);
  size_t fill = std::find(classes.begin(), classes.end(), "F") - classes.begin();
  widenForHeadings(columns, classes, static_cast<int>(widths[fill]) + (fill > 0));
  return classes;
}

FittedLayout fitLayout(std::vector<std::string>& columns, FormattedGrid& grid) {
  FittedLayout out;
  while (columns.size() > 1 && totalWidth(fittedClasses(columns, grid.kinds, grid.cells)) > kLineWidth) {
    std::optional<size_t> c = leastFilledNumberColumn(grid.kinds, grid.cells);
    if (!c) break;
    out.leftOut.push_back(columns[*c]);
    eraseColumn(columns, grid, *c);
  }
  out.classes = layout(columns, grid.kinds, grid.cells);
  return out;
}

Cells textRows(std::string_view text) {
  Cells rows;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    wrapLine(rows, text.substr(start, end - start));
    start = end + 1;
  }
  if (rows.empty()) rows.push_back({""});
  return rows;
}

}  // namespace hisabot::grid
