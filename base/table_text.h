// Plain-text tables kept as files in the tree: one row a line, cells apart by "|",
// blank lines and lines starting with "#" skipped. Everything here is constexpr, so a
// table embedded as a header is read while compiling and a malformed one stops the build.
#pragma once

#include <cstddef>
#include <string_view>

constexpr std::string_view tableTrim(std::string_view text) {
  constexpr std::string_view blanks = " \t\r\n";
  while (!text.empty() && blanks.find(text.front()) != std::string_view::npos) text.remove_prefix(1);
  while (!text.empty() && blanks.find(text.back()) != std::string_view::npos) text.remove_suffix(1);
  return text;
}

// The `n`th piece of `text` cut at `separator` (blanks trimmed), or empty past the last.
constexpr std::string_view tablePiece(std::string_view text, char separator, size_t n) {
  for (; n > 0; --n) {
    size_t cut = text.find(separator);
    if (cut == std::string_view::npos) return {};
    text.remove_prefix(cut + 1);
  }
  return tableTrim(text.substr(0, text.find(separator)));
}

constexpr size_t tablePieceCount(std::string_view text, char separator) {
  size_t count = 1;
  for (char c : text) count += c == separator ? 1 : 0;
  return count;
}

constexpr bool tableIsRow(std::string_view line) {
  line = tableTrim(line);
  return !line.empty() && line.front() != '#';
}

constexpr size_t tableRowCount(std::string_view table) {
  size_t count = 0;
  for (size_t n = 0, lines = tablePieceCount(table, '\n'); n < lines; ++n) {
    count += tableIsRow(tablePiece(table, '\n', n)) ? 1 : 0;
  }
  return count;
}

// The `n`th row, or empty past the last.
constexpr std::string_view tableRow(std::string_view table, size_t n) {
  for (size_t line = 0, lines = tablePieceCount(table, '\n'); line < lines; ++line) {
    std::string_view text = tablePiece(table, '\n', line);
    if (tableIsRow(text) && n-- == 0) return text;
  }
  return {};
}

// The `n`th cell of a row.
constexpr std::string_view tableCell(std::string_view row, size_t n) { return tablePiece(row, '|', n); }

constexpr size_t tableCellCount(std::string_view row) { return tablePieceCount(row, '|'); }

// The `n`th blank-separated word of a cell, or empty past the last.
constexpr std::string_view tableWord(std::string_view cell, size_t n) {
  for (size_t at = 0, seen = 0; at < cell.size();) {
    size_t start = cell.find_first_not_of(' ', at);
    if (start == std::string_view::npos) return {};
    size_t end = cell.find(' ', start);
    std::string_view found = cell.substr(start, end == std::string_view::npos ? cell.size() - start : end - start);
    if (seen++ == n) return found;
    at = start + found.size();
  }
  return {};
}

constexpr size_t tableWordCount(std::string_view cell) {
  size_t count = 0;
  while (!tableWord(cell, count).empty()) ++count;
  return count;
}
