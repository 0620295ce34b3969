// The XML envelopes the add-on reads.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace hisabot::ask {

struct kv {
  std::string k;
  std::string v;
};

using GridRow = std::vector<std::string>;
using Grid = std::vector<GridRow>;

struct AskState;

// Pure-ASCII text for an XML element: controls dropped, &<> escaped, the rest as &#N;.
std::string esc(std::string_view text);

// The most bytes the /rows envelope of one result may take.
inline constexpr size_t kMaxRowsEnvelopeBytes = 32u << 20;
// Cuts the grid where its /rows envelope would pass kMaxRowsEnvelopeBytes (the
// last cell kept may end early); true when anything was cut.
bool fitRowsEnvelope(Grid& rows);
// "<name><k>esc(v)</k>...</name>"
std::string xmlObj(std::string_view name, const std::vector<kv>& fields);

std::string planXML(std::string_view status, std::string_view message, std::string_view from, std::string_view to,
                    const std::vector<std::string>& needed);
// The META envelope; stores the grid as the state's lastRows.
std::string setResult(AskState& state, std::string_view status, std::string_view title, std::string_view message,
                      const std::vector<std::string>& columns, const std::vector<std::string>& widths, Grid rows);
std::string errResult(AskState& state, std::string_view message);
// The rows of the state's lastRows.
std::string rowsXML(AskState& state);
std::string resultXML(std::string_view status, std::string_view message, std::string_view next);

}  // namespace hisabot::ask
