// Built-ins that one call could make outlast the query's deadline, guarded for untrusted queries.
#pragma once

#include <atomic>

struct sqlite3;

namespace hisabot::grid {

// The most byte pairs one call of instr, replace or a two-argument trim may compare: their
// work grows with the product of their texts' lengths, inside one step where no deadline reaches.
inline constexpr double kMaxPairWork = 1e8;

// SQLite's printf pads one byte at a time inside a single step, so a width of two
// billion runs for minutes where no deadline reaches it, and ends in NULL; instr,
// replace and trim with a set of characters compare every pair of their texts' bytes.
// From construction on, those built-ins on `db` refuse such calls and pass everything
// else to the built-in on a plain connection of their own. The guards stay with `db`
// until it closes: removing an override would not bring SQLite's built-in back, and
// the connection would lose instr and the rest. While this object lives, the guards
// also stop once `stopped` is set (a chain of calls in one step would add up).
class CheckedBuiltins {
 public:
  CheckedBuiltins(sqlite3* db, const std::atomic<bool>& stopped);
  ~CheckedBuiltins();
  CheckedBuiltins(const CheckedBuiltins&) = delete;
  CheckedBuiltins& operator=(const CheckedBuiltins&) = delete;

 private:
  struct Guards;
  Guards* guards_ = nullptr;  // owned by the connection's function table
};

}  // namespace hisabot::grid
