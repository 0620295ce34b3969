// Built-ins that one call could make outlast the query's deadline, guarded for untrusted queries.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <string>

struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_context;
struct sqlite3_value;

namespace hisabot::grid {

// The most byte pairs one call of instr, replace or a two-argument trim may compare: their
// work grows with the product of their texts' lengths, inside one step where no deadline reaches.
inline constexpr double kMaxPairWork = 1e8;

// SQLite's printf pads one byte at a time inside a single step, so a width of two
// billion runs for minutes where no deadline reaches it, and ends in NULL; instr,
// replace and trim with a set of characters compare every pair of their texts' bytes.
// While this lives, those built-ins on `db` refuse such calls, stop once `stopped` is set
// (a chain of them in one step would add up), and pass everything else to the built-in
// on a plain connection of their own.
class CheckedBuiltins {
 public:
  CheckedBuiltins(sqlite3* db, const std::atomic<bool>& stopped);
  ~CheckedBuiltins();
  CheckedBuiltins(const CheckedBuiltins&) = delete;
  CheckedBuiltins& operator=(const CheckedBuiltins&) = delete;

 private:
  struct StatementFinalizer {
    void operator()(sqlite3_stmt* s) const;
  };
  // Whether a call would cost too much.
  using Refuse = bool (*)(sqlite3* db, int argc, sqlite3_value** argv);
  struct Binding {
    CheckedBuiltins* self;
    const char* name;
    int argc;  // -1: any
    Refuse refuse;
    const char* refusal;  // the error of a refused call; nullptr: "string or blob too big"
  };
  static void call(struct sqlite3_context* ctx, int argc, struct sqlite3_value** argv);
  sqlite3_stmt* builtin(const std::string& name, int argc);

  static bool printfGrowsPast(sqlite3* db, int argc, sqlite3_value** argv);
  static bool tooManyPairs(sqlite3* db, int argc, sqlite3_value** argv);

  sqlite3* db_;
  const std::atomic<bool>& stopped_;
  Binding bindings_[7] = {{this, "printf", -1, printfGrowsPast, nullptr},
                          {this, "format", -1, printfGrowsPast, nullptr},
                          {this, "instr", 2, tooManyPairs, "text too long for instr()"},
                          {this, "replace", 3, tooManyPairs, "text too long for replace()"},
                          {this, "trim", 2, tooManyPairs, "text too long for trim()"},
                          {this, "ltrim", 2, tooManyPairs, "text too long for ltrim()"},
                          {this, "rtrim", 2, tooManyPairs, "text too long for rtrim()"}};
  sqlite3* plain_ = nullptr;
  std::map<std::pair<std::string, int>, std::unique_ptr<sqlite3_stmt, StatementFinalizer>> statements_;
};

}  // namespace hisabot::grid
