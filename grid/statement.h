// A prepared SQLite statement that finalizes itself.
#pragma once

#include <sqlite3.h>

#include <memory>

namespace hisabot::grid {

struct StatementFinalizer {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

}  // namespace hisabot::grid
