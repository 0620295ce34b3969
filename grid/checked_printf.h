// printf and format for untrusted queries: widths and precisions past the length limit are refused.
#pragma once

#include <map>
#include <memory>
#include <string>

struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_context;
struct sqlite3_value;

namespace hisabot::grid {

// SQLite's printf pads one byte at a time inside a single step, so a width of two
// billion runs for minutes where no deadline reaches it, and ends in NULL. While this
// lives, printf and format on `db` refuse such widths with "string or blob too big" and
// pass everything else to the built-in on a plain connection of their own.
class CheckedPrintf {
 public:
  explicit CheckedPrintf(sqlite3* db);
  ~CheckedPrintf();
  CheckedPrintf(const CheckedPrintf&) = delete;
  CheckedPrintf& operator=(const CheckedPrintf&) = delete;

 private:
  struct StatementFinalizer {
    void operator()(sqlite3_stmt* s) const;
  };
  struct Binding {
    CheckedPrintf* self;
    const char* name;
  };
  static void call(struct sqlite3_context* ctx, int argc, struct sqlite3_value** argv);
  sqlite3_stmt* builtin(const std::string& name, int argc);

  sqlite3* db_;
  Binding bindings_[2] = {{this, "printf"}, {this, "format"}};
  sqlite3* plain_ = nullptr;
  std::map<std::pair<std::string, int>, std::unique_ptr<sqlite3_stmt, StatementFinalizer>> statements_;
};

}  // namespace hisabot::grid
