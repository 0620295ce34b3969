// Grid formatting: Indian numbers, the host's dates, width classes and wrapped text rows.
#include "grid/format.h"

#include <algorithm>
#include <charconv>
#include <cmath>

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

size_t codePoints(std::string_view s) {
  size_t n = 0;
  for (size_t pos = 0; pos < s.size(); pos += decodeRune(s, pos).width) ++n;
  return n;
}

bool isTextClass(const std::string& cls) { return cls != "K" && cls != "N"; }

std::string widthClass(const std::string& kind, size_t chars) {
  if (kind == "N") return chars <= 10 ? "K" : "N";
  if (chars <= 11) return "S";
  return chars <= 18 ? "M" : "L";
}

// The widest text column, or the first column when there is none, takes the rest of the line.
size_t fillColumn(const std::vector<std::string>& classes, const std::vector<size_t>& widths) {
  size_t widest = 0;
  bool anyText = false;
  for (size_t i = 0; i < classes.size(); ++i) {
    if (!isTextClass(classes[i])) continue;
    anyText = true;
    widest = std::max(widest, widths[i]);
  }
  if (!anyText) return 0;
  for (size_t i = 0; i < classes.size(); ++i) {
    if (isTextClass(classes[i]) && widths[i] + 8 >= widest && (widths[i] > 11 || widest <= 11)) return i;
  }
  return 0;
}

int totalWidth(const std::vector<std::string>& classes) {
  int total = 0;
  for (const auto& cls : classes) {
    auto it = classWidths().find(cls);
    if (it != classWidths().end()) total += it->second;
  }
  return total;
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
  static const std::map<std::string, int> widths{{"S", 11}, {"M", 18}, {"L", 28}, {"K", 11}, {"N", 15}};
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
  for (size_t c = 0; c < columns.size(); ++c) grid.kinds.push_back(columnKind(rows, c));
  for (const auto& row : rows) {
    CellRow& cells = grid.cells.emplace_back();
    for (const Value& v : row) cells.push_back(std::visit(CellText{}, v));
  }
  return grid;
}

void dropEmptyColumns(std::vector<std::string>& columns, FormattedGrid& grid) {
  if (grid.cells.empty()) return;
  for (size_t c = columns.size(); c-- > 0 && columns.size() > 1;) {
    bool empty = std::all_of(grid.cells.begin(), grid.cells.end(), [c](const CellRow& row) { return row[c].empty(); });
    if (!empty) continue;
    columns.erase(columns.begin() + static_cast<long>(c));
    grid.kinds.erase(grid.kinds.begin() + static_cast<long>(c));
    for (CellRow& row : grid.cells) row.erase(row.begin() + static_cast<long>(c));
  }
}

std::vector<std::string> layout(const std::vector<std::string>& columns, const std::vector<std::string>& kinds,
                                const Cells& cells) {
  if (columns.empty()) return {"F"};
  std::vector<std::string> classes;
  std::vector<size_t> widths;
  for (size_t i = 0; i < columns.size(); ++i) {
    size_t w = 0;
    for (const auto& row : cells) w = std::max(w, codePoints(row[i]));
    widths.push_back(w);
    classes.push_back(widthClass(kinds[i], std::max(w, codePoints(columns[i]))));
  }
  classes[fillColumn(classes, widths)] = "F";
  narrow(classes, "L", "M");
  narrow(classes, "M", "S");
  return classes;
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
