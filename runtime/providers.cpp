// The provider table, checked while compiling and read once.
#include "runtime/providers.h"

#include "base/table_text.h"
#include "runtime/providers.txt.h"

namespace hisabot::runtime {

namespace {

constexpr size_t kCells = 8;

// A label is lowered before its fragments are looked for, so an upper-case fragment would never match.
constexpr bool lowerCase(std::string_view text) {
  for (char c : text) {
    if (c >= 'A' && c <= 'Z') return false;
  }
  return true;
}

constexpr bool wellFormed(std::string_view table) {
  for (size_t n = 0; n < tableRowCount(table); ++n) {
    std::string_view row = tableRow(table, n), noKey = tableCell(row, 4);
    if (tableCellCount(row) != kCells || tableCell(row, 0).empty() || !(noKey.empty() || noKey == "no key") ||
        !lowerCase(tableCell(row, 6))) {
      return false;
    }
  }
  return true;
}
static_assert(wellFormed(providersText), "a row of runtime/providers.txt is malformed");

ProviderInfo infoOf(std::string_view row) {
  auto cell = [&](size_t n) { return std::string(tableCell(row, n)); };
  ProviderInfo info{cell(0), cell(1), cell(2), cell(3), cell(7), !tableCell(row, 4).empty(), {}, {}};
  std::string_view prefer = tableCell(row, 5), labels = tableCell(row, 6);
  for (size_t i = 0; i < tableWordCount(prefer); ++i) info.Prefer.emplace_back(tableWord(prefer, i));
  for (size_t i = 0; !labels.empty() && i < tablePieceCount(labels, ','); ++i) {
    info.Labels.emplace_back(tablePiece(labels, ',', i));
  }
  return info;
}

}  // namespace

const std::vector<ProviderInfo>& providers() {
  static const std::vector<ProviderInfo> table = [] {
    std::vector<ProviderInfo> out;
    for (size_t n = 0; n < tableRowCount(providersText); ++n) out.push_back(infoOf(tableRow(providersText, n)));
    return out;
  }();
  return table;
}

const ProviderInfo* providerByID(std::string_view id) {
  for (const ProviderInfo& row : providers()) {
    if (row.ID == id) return &row;
  }
  return nullptr;
}

bool isProviderId(std::string_view id) { return providerByID(id) != nullptr; }

}  // namespace hisabot::runtime
