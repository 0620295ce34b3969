// Cost checks in front of SQLite's own built-ins, which run on a second, plain connection.
#include "grid/checked_builtins.h"

#include <sqlite3.h>

#include <map>
#include <string>
#include <string_view>

#include "grid/statement.h"

namespace hisabot::grid {

namespace {

// Reads a width or precision: digits, or "*" taking the next argument.
uint64_t readCount(std::string_view format, size_t& i, int argc, sqlite3_value** argv, int& arg) {
  if (i < format.size() && format[i] == '*') {
    ++i;
    if (arg >= argc) return 0;
    sqlite3_int64 n = sqlite3_value_int64(argv[arg++]);
    return n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  }
  uint64_t n = 0;
  for (; i < format.size() && format[i] >= '0' && format[i] <= '9'; ++i) {
    n = n > UINT32_MAX ? n : n * 10 + static_cast<uint64_t>(format[i] - '0');
  }
  return n;
}

// Whether some conversion of the format pads or repeats past `limit` bytes.
bool growsPast(std::string_view format, int argc, sqlite3_value** argv, uint64_t limit) {
  int arg = 1;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') continue;
    ++i;
    while (i < format.size() && std::string_view("-+ #!0,").find(format[i]) != std::string_view::npos) ++i;
    uint64_t width = readCount(format, i, argc, argv, arg);
    uint64_t precision = 0;
    if (i < format.size() && format[i] == '.') precision = readCount(format, ++i, argc, argv, arg);
    while (i < format.size() && format[i] == 'l') ++i;
    if (i >= format.size()) break;
    char conversion = format[i];
    if (conversion == '%') continue;
    ++arg;
    // A precision only cuts the text conversions; everywhere else it adds bytes.
    bool precisionCuts = std::string_view("sqQwz").find(conversion) != std::string_view::npos;
    if (width > limit || (!precisionCuts && precision > limit)) return true;
  }
  return false;
}

// Whether a call would cost too much.
using Refuse = bool (*)(sqlite3* db, int argc, sqlite3_value** argv);

bool printfGrowsPast(sqlite3* db, int argc, sqlite3_value** argv) {
  if (argc == 0 || sqlite3_value_type(argv[0]) == SQLITE_NULL) return false;
  auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
  std::string_view format(text ? text : "", static_cast<size_t>(sqlite3_value_bytes(argv[0])));
  return growsPast(format, argc, argv, static_cast<uint64_t>(sqlite3_limit(db, SQLITE_LIMIT_LENGTH, -1)));
}

// The text and the set (or needle) are the first two arguments.
bool tooManyPairs(sqlite3*, int, sqlite3_value** argv) {
  return static_cast<double>(sqlite3_value_bytes(argv[0])) * static_cast<double>(sqlite3_value_bytes(argv[1])) >
         kMaxPairWork;
}

}  // namespace

struct CheckedBuiltins::Guards {
  struct Binding {
    Guards* guards;
    const char* name;
    int argc;  // -1: any
    Refuse refuse;
    const char* refusal;  // the error of a refused call; nullptr: "string or blob too big"
  };

  explicit Guards(sqlite3* db) : db(db) {}
  ~Guards() {
    statements.clear();
    sqlite3_close(plain);
  }

  sqlite3_stmt* builtin(const std::string& name, int argc) {
    auto& stmt = statements[{name, argc}];
    if (!stmt) {
      std::string sql = "SELECT " + name + "(";
      for (int i = 1; i <= argc; ++i) sql += (i > 1 ? ",?" : "?") + std::to_string(i);
      sqlite3_stmt* raw = nullptr;
      sqlite3_prepare_v2(plain, (sql + ")").c_str(), -1, &raw, nullptr);
      stmt.reset(raw);
    }
    return stmt.get();
  }

  static void call(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    auto* binding = static_cast<Binding*>(sqlite3_user_data(ctx));
    Guards& self = *binding->guards;
    if (self.stopped && *self.stopped) return sqlite3_result_error_code(ctx, SQLITE_INTERRUPT);
    if (binding->refuse(self.db, argc, argv)) {
      if (!binding->refusal) return sqlite3_result_error_toobig(ctx);
      return sqlite3_result_error(ctx, binding->refusal, -1);
    }
    sqlite3_stmt* stmt = self.builtin(binding->name, argc);
    if (!stmt) return sqlite3_result_error(ctx, sqlite3_errmsg(self.plain), -1);
    for (int i = 0; i < argc; ++i) sqlite3_bind_value(stmt, i + 1, argv[i]);
    int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) {
      sqlite3_result_value(ctx, sqlite3_column_value(stmt, 0));
    } else if (rc == SQLITE_TOOBIG) {
      sqlite3_result_error_toobig(ctx);
    } else {
      sqlite3_result_error(ctx, sqlite3_errmsg(self.plain), -1);
    }
    sqlite3_reset(stmt);
  }

  // SQLite calls this once per override when it is replaced or the connection closes.
  static void release(void* binding) {
    Guards* guards = static_cast<Binding*>(binding)->guards;
    if (--guards->registered == 0) delete guards;
  }

  sqlite3* db;
  sqlite3* plain = nullptr;
  const std::atomic<bool>* stopped = nullptr;
  int registered = 0;
  std::map<std::pair<std::string, int>, Statement> statements;
  Binding bindings[7] = {{this, "printf", -1, printfGrowsPast, nullptr},
                         {this, "format", -1, printfGrowsPast, nullptr},
                         {this, "instr", 2, tooManyPairs, "text too long for instr()"},
                         {this, "replace", 3, tooManyPairs, "text too long for replace()"},
                         {this, "trim", 2, tooManyPairs, "text too long for trim()"},
                         {this, "ltrim", 2, tooManyPairs, "text too long for ltrim()"},
                         {this, "rtrim", 2, tooManyPairs, "text too long for rtrim()"}};
};

CheckedBuiltins::CheckedBuiltins(sqlite3* db, const std::atomic<bool>& stopped) {
  auto guards = std::make_unique<Guards>(db);
  if (sqlite3_open_v2(":memory:", &guards->plain, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) return;
  sqlite3_limit(guards->plain, SQLITE_LIMIT_LENGTH, sqlite3_limit(db, SQLITE_LIMIT_LENGTH, -1));
  guards->stopped = &stopped;
  guards_ = guards.release();
  // Each override the connection takes holds the guards, and SQLite releases it when the
  // override is replaced, fails to register or the connection closes; the constructor
  // holds them too until every override is in.
  guards_->registered = 1;
  bool taken = false;
  for (Guards::Binding& b : guards_->bindings) {
    ++guards_->registered;
    taken |= sqlite3_create_function_v2(db, b.name, b.argc, SQLITE_UTF8, &b, &Guards::call, nullptr, nullptr,
                                        &Guards::release) == SQLITE_OK;
  }
  Guards* own = guards_;
  if (!taken) guards_ = nullptr;
  Guards::release(&own->bindings[0]);
}

CheckedBuiltins::~CheckedBuiltins() {
  if (guards_) guards_->stopped = nullptr;
}

}  // namespace hisabot::grid
