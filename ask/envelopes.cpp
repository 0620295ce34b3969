// The XML envelopes: one fixed shape, pure ASCII, no whitespace between elements.
#include "ask/envelopes.h"

#include <cstdio>
#include <memory>

#include "ask/state.h"
#include "base/utf8.h"
#include "intake/datasets.h"

namespace hisabot::ask {

namespace {

constexpr size_t kGridColumns = 10;

bool droppedControl(char32_t cp) { return cp < 0x20 && cp != '\t' && cp != '\n' && cp != '\r'; }

// Calls emit(piece, end) for each character of text in its escaped form, with the
// input offset after it, until emit returns false.
template <class Emit>
void escapePieces(std::string_view text, Emit emit) {
  char ref[16];
  for (size_t i = 0; i < text.size();) {
    Rune r = decodeRune(text, i);
    std::string_view piece;
    if (droppedControl(r.cp)) piece = {};
    else if (r.cp == '&') piece = "&amp;";
    else if (r.cp == '<') piece = "&lt;";
    else if (r.cp == '>') piece = "&gt;";
    else if (r.cp < 0x7F) piece = text.substr(i, 1);
    else piece = {ref, static_cast<size_t>(std::snprintf(ref, sizeof ref, "&#%u;", static_cast<unsigned>(r.cp)))};
    i += r.width;
    if (!emit(piece, i)) return;
  }
}

std::string envelope(const std::string& records) { return "<ENVELOPE>" + records + "</ENVELOPE>"; }

std::string numbered(std::string_view prefix, size_t i) { return std::string(prefix) + std::to_string(i); }

const char* flag(bool yes) { return yes ? "Y" : "N"; }

std::string rowXML(const GridRow& row) {
  std::vector<kv> cells;
  for (size_t i = 0; i < kGridColumns; ++i) cells.push_back({numbered("C", i + 1), i < row.size() ? row[i] : ""});
  return xmlObj("ROW", cells);
}

bool contains(const std::vector<std::string>& names, std::string_view name) {
  for (const auto& n : names) {
    if (n == name) return true;
  }
  return false;
}

}  // namespace

std::string esc(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  escapePieces(text, [&out](std::string_view piece, size_t) {
    out += piece;
    return true;
  });
  return out;
}

bool fitRowsEnvelope(Grid& rows) {
  const size_t rowMarkup = rowXML({}).size();
  size_t used = envelope("").size();
  for (size_t r = 0; r < rows.size(); ++r) {
    used += rowMarkup;
    if (used > kMaxRowsEnvelopeBytes) {
      rows.resize(r);
      return true;
    }
    GridRow& row = rows[r];
    for (size_t c = 0; c < row.size(); ++c) {
      size_t kept = 0;
      bool whole = true;
      escapePieces(row[c], [&](std::string_view piece, size_t end) {
        whole = used + piece.size() <= kMaxRowsEnvelopeBytes;
        if (whole) used += piece.size(), kept = end;
        return whole;
      });
      if (whole) continue;
      row[c].resize(kept);
      for (size_t rest = c + 1; rest < row.size(); ++rest) row[rest].clear();
      rows.resize(r + 1);
      return true;
    }
  }
  return false;
}

std::string xmlObj(std::string_view name, const std::vector<kv>& fields) {
  std::string out = "<" + std::string(name) + ">";
  for (const kv& f : fields) out += "<" + f.k + ">" + esc(f.v) + "</" + f.k + ">";
  return out + "</" + std::string(name) + ">";
}

std::string planXML(std::string_view status, std::string_view message, std::string_view from, std::string_view to,
                    const std::vector<std::string>& needed, uint64_t plan) {
  std::vector<kv> fields = {{"STATUS", std::string(status)},
                            {"MSG", std::string(message)},
                            {"FROM", std::string(from)},
                            {"TO", std::string(to)}};
  for (const intake::Dataset& d : intake::datasets) {
    fields.push_back({"N" + std::string(d.element), flag(contains(needed, d.name))});
  }
  fields.push_back({"PLANNO", plan ? std::to_string(plan) : ""});
  return envelope(xmlObj("PLAN", fields));
}

namespace {

std::string metaXML(std::string_view status, std::string_view title, std::string_view message,
                    const std::vector<std::string>& columns, const std::vector<std::string>& classes, size_t rowCount) {
  std::vector<kv> fields = {{"STATUS", std::string(status)},
                            {"MSG", std::string(message)},
                            {"TITLE", std::string(title)},
                            {"COLS", std::to_string(columns.empty() ? 1 : columns.size())},
                            {"ROWCOUNT", std::to_string(rowCount)}};
  for (size_t i = 0; i < kGridColumns; ++i) fields.push_back({numbered("H", i + 1), i < columns.size() ? columns[i] : ""});
  for (size_t i = 0; i < kGridColumns; ++i) fields.push_back({numbered("A", i + 1), i < classes.size() ? classes[i] : "M"});
  return envelope(xmlObj("META", fields));
}

std::shared_ptr<const std::string> gridXML(const Grid& grid) {
  auto out = std::make_shared<std::string>("<ENVELOPE>");
  for (const GridRow& row : grid) *out += rowXML(row);
  *out += "</ENVELOPE>";
  return out;
}

}  // namespace

std::string setResult(AskState& state, uint64_t plan, std::string_view status, std::string_view title,
                      std::string_view message, const std::vector<std::string>& columns,
                      const std::vector<std::string>& widths, Grid rows) {
  size_t rowCount = rows.size();
  std::vector<std::string> classes = widths;
  if (rows.empty()) {
    rows = {{"(No records found)"}};
    classes = {"F"};
  }
  std::shared_ptr<const std::string> stored = gridXML(rows);
  {
    MutexLock lock(state.mutex);
    if (plan == state.currentPlan) state.lastRows = std::move(stored);
  }
  return metaXML(status, title, message, columns, classes, rowCount);
}

std::string errResult(AskState& state, std::string_view message) {
  uint64_t plan;
  {
    MutexLock lock(state.mutex);
    plan = state.currentPlan;
  }
  return setResult(state, plan, "ERR", "", message, {"Result"}, {"F"}, {});
}

std::string failureMeta(std::string_view message) { return metaXML("ERR", "", message, {"Result"}, {"F"}, 0); }

std::shared_ptr<const std::string> rowsXML(AskState& state) {
  static const auto noResult = gridXML({{"(No result yet)"}});
  MutexLock lock(state.mutex);
  return state.lastRows ? state.lastRows : noResult;
}

std::string resultXML(std::string_view status, std::string_view message, std::string_view next) {
  return envelope(xmlObj("RESULT", {{"STATUS", std::string(status)}, {"MSG", std::string(message)}, {"NEXT", std::string(next)}}));
}

}  // namespace hisabot::ask
