// The ready-made reports as the catalogue table in planner/reports/ lists them, with their SQL files.
#pragma once

#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "base/err.h"
#include "planner/ready_reports.h"

namespace hisabot::planner {

// Files by their paths below the catalogue's folder: "reports.tsv", "gst_3b.sql", "parts/due_columns.sql".
using CatalogueFiles = std::span<const std::pair<std::string_view, std::string_view>>;

// The files the program carries.
CatalogueFiles reportCatalogueFiles();

// The reports of `files`' table in its order, each with its SQL put together; an error names the first
// fault: a malformed row, a code listed twice, a dataset the bridge does not fetch, a report narrowed to
// one that does not exist, an unknown side or two lists of both sides, a missing or unused SQL file, or a
// placeholder nothing fills.
Res<std::vector<ReadyReport>> readReportCatalogue(CatalogueFiles files);

}  // namespace hisabot::planner
