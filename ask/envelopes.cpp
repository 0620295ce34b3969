// The XML envelopes: one fixed shape, pure ASCII, no whitespace between elements.
#include "ask/envelopes.h"

#include <memory>

#include "bridge/utf8.h"

namespace {

constexpr size_t kGridColumns = 10;

// Replaced whole by every result; /rows reads it without copying under the lock.
std::shared_ptr<const Grid>& lastRows() {
  static std::shared_ptr<const Grid> rows;
  return rows;
}

bool droppedControl(char32_t cp) { return cp < 0x20 && cp != '\t' && cp != '\n' && cp != '\r'; }

std::string envelope(const std::string& records) { return "<ENVELOPE>" + records + "</ENVELOPE>"; }

std::string numbered(std::string_view prefix, size_t i) { return std::string(prefix) + std::to_string(i); }

const char* flag(bool yes) { return yes ? "Y" : "N"; }

bool contains(const std::vector<std::string>& names, std::string_view name) {
  for (const auto& n : names) {
    if (n == name) return true;
  }
  return false;
}

}  // namespace

std::mutex& stateLock() {
  static std::mutex lock;
  return lock;
}

std::string esc(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    Rune r = decodeRune(text, i);
    i += r.width;
    if (droppedControl(r.cp)) continue;
    if (r.cp == '&') out += "&amp;";
    else if (r.cp == '<') out += "&lt;";
    else if (r.cp == '>') out += "&gt;";
    else if (r.cp < 0x7F) out += static_cast<char>(r.cp);
    else out += "&#" + std::to_string(static_cast<uint32_t>(r.cp)) + ";";
  }
  return out;
}

std::string xmlObj(std::string_view name, const std::vector<kv>& fields) {
  std::string out = "<" + std::string(name) + ">";
  for (const kv& f : fields) out += "<" + f.k + ">" + esc(f.v) + "</" + f.k + ">";
  return out + "</" + std::string(name) + ">";
}

std::string planXML(std::string_view status, std::string_view message, std::string_view from, std::string_view to,
                    const std::vector<std::string>& needed) {
  return envelope(xmlObj("PLAN", {{"STATUS", std::string(status)},
                                  {"MSG", std::string(message)},
                                  {"FROM", std::string(from)},
                                  {"TO", std::string(to)},
                                  {"NLED", flag(contains(needed, "ledgers"))},
                                  {"NGRP", flag(contains(needed, "groups"))},
                                  {"NSTK", flag(contains(needed, "stock"))},
                                  {"NVCH", flag(contains(needed, "vouchers"))},
                                  {"NINV", flag(contains(needed, "inventory"))},
                                  {"NBIL", flag(contains(needed, "bills"))}}));
}

std::string setResult(std::string_view status, std::string_view title, std::string_view message,
                      const std::vector<std::string>& columns, const std::vector<std::string>& widths, Grid rows) {
  size_t rowCount = rows.size();
  std::vector<std::string> classes = widths;
  if (rows.empty()) {
    rows = {{"(No records found)"}};
    classes = {"F"};
  }
  std::vector<kv> fields = {{"STATUS", std::string(status)},
                            {"MSG", std::string(message)},
                            {"TITLE", std::string(title)},
                            {"COLS", std::to_string(columns.empty() ? 1 : columns.size())},
                            {"ROWCOUNT", std::to_string(rowCount)}};
  for (size_t i = 0; i < kGridColumns; ++i) fields.push_back({numbered("H", i + 1), i < columns.size() ? columns[i] : ""});
  for (size_t i = 0; i < kGridColumns; ++i) fields.push_back({numbered("A", i + 1), i < classes.size() ? classes[i] : "M"});
  auto stored = std::make_shared<const Grid>(std::move(rows));
  {
    std::lock_guard lock(stateLock());
    lastRows() = std::move(stored);
  }
  return envelope(xmlObj("META", fields));
}

std::string errResult(std::string_view message) { return setResult("ERR", "", message, {"Result"}, {"F"}, {}); }

std::string rowsXML() {
  std::shared_ptr<const Grid> rows;
  {
    std::lock_guard lock(stateLock());
    rows = lastRows();
  }
  static const Grid noResult = {{"(No result yet)"}};
  const Grid& grid = rows && !rows->empty() ? *rows : noResult;
  std::string records;
  for (const GridRow& row : grid) {
    std::vector<kv> cells;
    for (size_t i = 0; i < kGridColumns; ++i) cells.push_back({numbered("C", i + 1), i < row.size() ? row[i] : ""});
    records += xmlObj("ROW", cells);
  }
  return envelope(records);
}

std::string resultXML(std::string_view status, std::string_view message, std::string_view next) {
  return envelope(xmlObj("RESULT", {{"STATUS", std::string(status)}, {"MSG", std::string(message)}, {"NEXT", std::string(next)}}));
}
