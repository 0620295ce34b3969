// The XML envelopes the add-on reads.
#pragma once

#include <cstdint>
#include <memory>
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

// The PLAN envelope; `plan` is the number the add-on sends back with /data and /run (0: none).
std::string planXML(std::string_view status, std::string_view message, std::string_view from, std::string_view to,
                    const std::vector<std::string>& needed, uint64_t plan = 0);
// The META envelope; the grid's /rows envelope becomes the state's lastRows while `plan` is still
// the pending one, so a command overtaken by another never shows its grid as the other's.
std::string setResult(AskState& state, uint64_t plan, std::string_view status, std::string_view title,
                      std::string_view message, const std::vector<std::string>& columns,
                      const std::vector<std::string>& widths, Grid rows);
// A failure of the pending command, with no rows.
std::string errResult(AskState& state, std::string_view message);
// The META envelope of a failure that leaves lastRows as it is.
std::string failureMeta(std::string_view message);
// The /rows envelope of the last result, one buffer shared by every reader.
std::shared_ptr<const std::string> rowsXML(AskState& state);
std::string resultXML(std::string_view status, std::string_view message, std::string_view next);

}  // namespace hisabot::ask
