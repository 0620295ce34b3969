// Plain-text tables kept as files in the tree: one row a line, cells apart by "|",
// blank lines and lines starting with "#" skipped. Everything here is constexpr, so a
// table embedded as a header is read while compiling and a malformed one stops the build.
// Every function reads its text once from the front: clang evaluates constants slowly
// enough that a scan from the start per row or per word costs seconds in each file.
#pragma once

#include <cstddef>
#include <string_view>

constexpr std::string_view tableTrim(std::string_view text) {
  constexpr std::string_view blanks = " \t\r\n";
  while (!text.empty() && blanks.find(text.front()) != std::string_view::npos) text.remove_prefix(1);
  while (!text.empty() && blanks.find(text.back()) != std::string_view::npos) text.remove_suffix(1);
  return text;
}

// Takes the text up to the first `separator` (or all of it) off the front of `text`.
constexpr std::string_view tableCut(std::string_view& text, char separator) {
  size_t cut = text.find(separator);
  std::string_view piece = text.substr(0, cut);
  text.remove_prefix(cut == std::string_view::npos ? text.size() : cut + 1);
  return piece;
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
  while (!table.empty()) count += tableIsRow(tableCut(table, '\n')) ? 1 : 0;
  return count;
}

// The `n`th row, or empty past the last.
constexpr std::string_view tableRow(std::string_view table, size_t n) {
  while (!table.empty()) {
    std::string_view line = tableCut(table, '\n');
    if (tableIsRow(line) && n-- == 0) return tableTrim(line);
  }
  return {};
}

// The `n`th cell of a row.
constexpr std::string_view tableCell(std::string_view row, size_t n) { return tablePiece(row, '|', n); }

constexpr size_t tableCellCount(std::string_view row) { return tablePieceCount(row, '|'); }

// Takes the next blank-separated word off the front of `cell`; empty when none is left.
constexpr std::string_view tableNextWord(std::string_view& cell) {
  while (!cell.empty() && cell.front() == ' ') cell.remove_prefix(1);
  return tableCut(cell, ' ');
}

// The `n`th blank-separated word of a cell, or empty past the last.
constexpr std::string_view tableWord(std::string_view cell, size_t n) {
  std::string_view word = tableNextWord(cell);
  for (; n > 0 && !word.empty(); --n) word = tableNextWord(cell);
  return word;
}

constexpr size_t tableWordCount(std::string_view cell) {
  size_t count = 0;
  while (!tableNextWord(cell).empty()) ++count;
  return count;
}
