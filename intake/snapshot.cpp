// Building the snapshot: schema, one loading transaction, the GSTIN fill-in and the seal.
#include "intake/snapshot.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <cmath>
#include <cstring>
#include <deque>
#include <memory_resource>
#include <optional>
#include <unordered_set>

#include "base/text.h"
#include "intake/values.h"

namespace hisabot::intake {

Snapshot& Snapshot::operator=(Snapshot&& other) noexcept {
  if (this != &other) {
    sqlite3_close_v2(db_);
    db_ = other.release();
  }
  return *this;
}

Snapshot::~Snapshot() { sqlite3_close_v2(db_); }

size_t Snapshot::memoryBytes() const {
  int used = 0, highest = 0;
  if (!db_ || sqlite3_db_status(db_, SQLITE_DBSTATUS_CACHE_USED, &used, &highest, 0) != SQLITE_OK) return 0;
  return static_cast<size_t>(used);
}

sqlite3* Snapshot::release() {
  sqlite3* db = db_;
  db_ = nullptr;
  return db;
}

namespace {

Err sqliteErr(sqlite3* db) { return errorf(db ? sqlite3_errmsg(db) : "out of memory"); }

// A prepared statement, finalized when it goes out of scope.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) : db_(db) { sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool ok() const { return stmt_ != nullptr; }
  // Texts are bound without a copy: they must live until run(). An absent
  // value is bound as the empty text, never NULL.
  Statement& text(std::string_view v) {
    sqlite3_bind_text(stmt_, ++col_, v.data() ? v.data() : "", static_cast<int>(v.size()), SQLITE_STATIC);
    return *this;
  }
  Statement& integer(int v) {
    sqlite3_bind_int(stmt_, ++col_, v);
    return *this;
  }
  Statement& real(double v) {
    sqlite3_bind_double(stmt_, ++col_, v);
    return *this;
  }
  // A number that may be missing: a rate never set is NULL, not a rate of nought.
  Statement& optionalReal(std::string_view text) {
    if (trimSpace(text).empty()) {
      sqlite3_bind_null(stmt_, ++col_);
      return *this;
    }
    return real(num(text));
  }
  Err run() {
    col_ = 0;
    int rc = sqlite3_step(stmt_);
    sqlite3_reset(stmt_);
    return rc == SQLITE_DONE ? Err{} : sqliteErr(db_);
  }

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
  int col_ = 0;
};

// Keeps the first error of a sequence of steps that all run.
struct FirstError {
  Err err;
  void keep(Err e) {
    if (err.ok()) err = std::move(e);
  }
};

Err exec(sqlite3* db, const std::string& sql) {
  char* msg = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &msg) == SQLITE_OK) return {};
  Err e = errorf(msg ? msg : sqlite3_errmsg(db));
  sqlite3_free(msg);
  return e;
}

// quotient x 100 rounded half away from zero, / 100
double roundedRate(double value, double qty) { return qty == 0 ? 0 : std::round(value / qty * 100) / 100; }

// The voucher id, or date|type|number when Tally sent none; `made` holds a made one.
std::string_view voucherId(std::string_view id, const std::string& date, std::string_view type,
                           std::string_view no, std::string& made) {
  if (!id.empty()) return id;
  made = date + "|" + std::string(type) + "|" + std::string(no);
  return made;
}

// Entries of one voucher follow each other, so the last answer is usually the next one.
class BaseTypes {
 public:
  const std::string& of(std::string_view base, std::string_view type) {
    if (!valid_ || base != base_ || type != type_) {
      base_ = base;
      type_ = type;
      result_ = baseType(base, type);
      valid_ = true;
    }
    return result_;
  }

 private:
  std::string base_, type_, result_;
  bool valid_ = false;
};

// Calls f with every row of the dataset, part after part.
template <class F>
void forEachPart(const RowParts& parts, std::string_view dataset, F&& f) {
  auto it = parts.find(dataset);
  if (it == parts.end()) return;
  for (const Rows* rows : it->second) f(*rows);
}

template <class F>
void forEachRow(const RowParts& parts, std::string_view dataset, F&& f) {
  forEachPart(parts, dataset, [&](const Rows& rows) {
    for (size_t i = 0; i < rows.size(); ++i) f(rows[i]);
  });
}

ParentMap parentMap(const RowParts& rows) {
  ParentMap parents;
  forEachRow(rows, "groups", [&](Row r) { parents[field<"GNAME">(r)] = field<"GPARENT">(r); });
  return parents;
}

bool containsFoldAscii(std::string_view text, std::string_view word) {
  if (word.size() > text.size()) return false;
  for (size_t i = 0; i + word.size() <= text.size(); ++i) {
    if (equalFoldAscii(text.substr(i, word.size()), word)) return true;
  }
  return false;
}

// What the GST figures read of a ledger. A name given to several ledgers has
// one entry per ledger, in their order: a join to them meets every one.
struct LedgerTax {
  std::string duty;
  bool taxableGroup = false;  // its group path holds Sales Accounts or Purchase Accounts
  bool salesGroup = false;    // Sales Accounts alone
};
using LedgerTaxes = std::unordered_map<std::string_view, std::vector<LedgerTax>>;

// The per-voucher GST figures (the gst_raw table), gathered while the entries
// load instead of grouping them all for every query. Sums are taken entry by
// entry in the order of the entries, as SQLite's SUM over the grouped join
// takes them, so the figures are the same to the last bit. Each voucher's last
// narration is kept too: the day book shows a voucher's narration once, and
// telling here whether an entry repeats the one before spares SQL a window
// and a sort over every entry of the period.
class GstFigures {
 public:
  explicit GstFigures(const LedgerTaxes& taxes) : taxes_(taxes) {}

  struct Entry {
    std::string_view id, date, base, type, no, party, ledger, gstin, pos, narration;
    double amount;
  };

  // Adds the entry; true when its narration is that of its voucher's entry before.
  bool add(const Entry& e) {
    Voucher* v = last_ && last_->id == e.id ? last_ : nullptr;  // a voucher's entries come together
    bool first = false;
    if (!v) {
      // One look-up for a voucher not seen before: the key is a copy of the id in the arena, as a
      // made id lives no longer than its entry.
      auto [at, added] = index_.try_emplace(kept(e.id), nullptr);
      if (added) {
        at->second = &vouchers_.emplace_back(Voucher{at->first, std::pmr::string(e.date, &arena_),
                                                     std::pmr::string(e.base, &arena_), e.type, e.no, e.party, e.gstin,
                                                     e.pos});
      }
      v = at->second;
      first = added;
    }
    if (!first) {
      keepLeast(v->date, e.date);
      keepLeast(v->base, e.base);
      v->type = std::min(v->type, e.type);
      v->no = std::min(v->no, e.no);
      v->party = std::min(v->party, e.party);
      v->gstin = std::max(v->gstin, e.gstin);
      v->pos = std::max(v->pos, e.pos);
    }
    static const std::vector<LedgerTax> unmatched{LedgerTax{}};
    auto ledger = taxes_.empty() ? taxes_.end() : taxes_.find(e.ledger);
    for (const LedgerTax& t : ledger == taxes_.end() ? unmatched : ledger->second) {
      v->total += e.ledger == e.party ? e.amount : 0.0;
      v->cgst += t.duty == "Central Tax" ? e.amount : 0.0;
      v->sgst += t.duty == "State Tax" ? e.amount : 0.0;
      v->igst += t.duty == "Integrated Tax" ? e.amount : 0.0;
      v->cess += t.duty == "Cess" ? e.amount : 0.0;
      v->taxable += t.taxableGroup ? e.amount : 0.0;
      v->sales = v->sales || t.salesGroup;
    }
    last_ = v;
    const bool repeated = v->narration && *v->narration == e.narration;
    v->narration = e.narration;
    return repeated;
  }

  // Inserts one row per voucher in voucher_id order, the order grouping gives.
  void insert(sqlite3* db, FirstError& first);

 private:
  struct Voucher {
    std::string_view id;
    std::pmr::string date, base;
    std::string_view type, no, party, gstin, pos;
    double total = 0, cgst = 0, sgst = 0, igst = 0, cess = 0, taxable = 0;
    bool sales = false;
    std::optional<std::string_view> narration = std::nullopt;  // of its last entry
  };
  static void keepLeast(std::pmr::string& kept, std::string_view candidate) {
    if (candidate < kept) kept = candidate;
  }
  std::string_view kept(std::string_view text) {
    if (text.empty()) return {};
    char* copy = static_cast<char*>(arena_.allocate(text.size(), 1));
    return {static_cast<const char*>(std::memcpy(copy, text.data(), text.size())), text.size()};
  }

  const LedgerTaxes& taxes_;
  // Vouchers live as long as one load and are freed at once: one arena, no allocation per voucher.
  std::pmr::monotonic_buffer_resource arena_;
  std::pmr::deque<Voucher> vouchers_{&arena_};  // stable addresses
  std::pmr::unordered_map<std::string_view, Voucher*> index_{&arena_};  // its keys are copies in the arena
  Voucher* last_ = nullptr;
};

// Runs `insert` for every row of the dataset, keeping the first error.
template <class Insert>
void eachRow(const RowParts& rows, std::string_view dataset, sqlite3* db, const char* sql, FirstError& first,
             Insert&& insert) {
  if (!rows.count(dataset)) return;
  Statement stmt(db, sql);
  if (!stmt.ok()) {
    first.keep(sqliteErr(db));
    return;
  }
  forEachRow(rows, dataset, [&](Row r) { first.keep(insert(stmt, r)); });
}

// Rows are read with tags fixed when compiling (field<>): the loader reads a
// dozen values of every one of a million rows.
void loadGroups(sqlite3* db, const RowParts& rows, const ParentMap& parents, FirstError& first) {
  eachRow(rows, "groups", db, "INSERT INTO groups VALUES(?,?,?,?,?,?)", first, [&](Statement& s, Row r) {
    std::string path = groupPath(parents, field<"GNAME">(r));
    double closing =
        amount(field<"GCLOSEDC">(r), std::array{field<"GCLOSE">(r), field<"GCLOSET">(r), field<"GCLOSES">(r)});
    DrCr parts = drcr(closing);
    return s.text(field<"GNAME">(r)).text(field<"GPARENT">(r)).text(path).real(closing).real(parts.dr)
        .real(parts.cr).run();
  });
}

// Party -> the largest GSTIN (in byte order, as SQLite's MAX compares texts)
// among the voucher entries whose party it is.
std::unordered_map<std::string_view, std::string_view> largestGstins(const RowParts& rows) {
  std::unordered_map<std::string_view, std::string_view> largest;
  forEachRow(rows, "vouchers", [&](Row r) {
    std::string_view g = field<"VGSTIN">(r);
    if (g.empty()) return;
    std::string_view& best = largest[field<"VPARTY">(r)];
    if (g > best) best = g;
  });
  return largest;
}

// A ledger without a GSTIN takes the largest one of the vouchers whose party
// it is. Done while the ledgers are inserted, in one pass over the entries: the
// same result as a correlated UPDATE of the loaded tables, which would cost
// ledgers x entries.
void loadLedgers(sqlite3* db, const RowParts& rows, const ParentMap& parents, LedgerTaxes& taxes, bool insert,
                 FirstError& first) {
  const auto gstins = largestGstins(rows);
  eachRow(rows, "ledgers", db, "INSERT INTO ledgers VALUES(?,?,?,?,?,?,?,?,?,?,?,?)", first, [&](Statement& s, Row r) {
    std::string_view name = field<"LNAME">(r), parent = field<"LPARENT">(r);
    std::string path = groupPath(parents, parent);
    if (path.empty()) path = parent;
    double opening =
        amount(field<"LOPENDC">(r), std::array{field<"LOPEN">(r), field<"LOPENT">(r), field<"LOPENS">(r)});
    double closing =
        amount(field<"LCLOSEDC">(r), std::array{field<"LCLOSE">(r), field<"LCLOSET">(r), field<"LCLOSES">(r)});
    DrCr parts = drcr(closing);
    std::string duty = dutyHead(field<"LDUTY">(r), name, path);
    const bool sales = containsFoldAscii(path, "Sales Accounts");
    taxes[name].push_back({duty, sales || containsFoldAscii(path, "Purchase Accounts"), sales});
    if (!insert) return Err{};
    std::string_view gstin = field<"LGSTIN">(r);
    if (gstin.empty()) {
      auto found = gstins.find(name);
      if (found != gstins.end()) gstin = found->second;
    }
    return s.text(name).text(parent).text(path).real(opening).real(closing).real(parts.dr).real(parts.cr)
        .text(gstin).text(field<"LSTATE">(r)).text(duty).text(field<"LHSN">(r)).optionalReal(field<"LRATE">(r)).run();
  });
}

void loadStock(sqlite3* db, const RowParts& rows, FirstError& first) {
  eachRow(rows, "stock", db, "INSERT INTO stock_items VALUES(?,?,?,?,?,?,?,?,?)", first, [&](Statement& s, Row r) {
    double qty = firstNum(std::array{field<"SQTY">(r), field<"SQTYT">(r), field<"SQTYS">(r)}).second;
    double value =
        std::fabs(firstNum(std::array{field<"SVALUE">(r), field<"SVALUET">(r), field<"SVALUES">(r)}).second);
    double opening =
        std::fabs(firstNum(std::array{field<"SOPEN">(r), field<"SOPENT">(r), field<"SOPENS">(r)}).second);
    return s.text(field<"SNAME">(r)).text(field<"SPARENT">(r)).text(field<"SUNIT">(r)).real(qty)
        .real(roundedRate(value, qty)).real(value).real(opening).text(field<"SHSN">(r)).optionalReal(field<"SRATE">(r))
        .run();
  });
}

// The entries, their vouchers' GST figures or both: a snapshot made from another may keep one of them.
void loadVouchers(sqlite3* db, const RowParts& rows, GstFigures& vouchers, bool insert, FirstError& first) {
  BaseTypes bases;
  eachRow(rows, "vouchers", db, "INSERT INTO voucher_entries VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?)", first,
          [&](Statement& s, Row r) {
            std::string_view type = field<"VTYPE">(r), no = field<"VNO">(r), narration = field<"VNARR">(r);
            std::string date = firstDate(std::array{field<"VDATE">(r), field<"VDATE2">(r)});
            double amt = amount(field<"VAMTDC">(r), std::array{field<"VAMT">(r), field<"VAMTT">(r), field<"VAMTS">(r)});
            DrCr parts = drcr(amt);
            if (narration.empty()) narration = field<"VNARR2">(r);
            std::string made;
            std::string_view id = voucherId(field<"VID">(r), date, type, no, made);
            const std::string& base = bases.of(field<"VBASE">(r), type);
            const GstFigures::Entry e{id, date, base, type, no, field<"VPARTY">(r), field<"VLEDGER">(r),
                                      field<"VGSTIN">(r), field<"VPOS">(r), narration, amt};
            const bool repeated = vouchers.add(e);
            if (!insert) return Err{};
            return s.text(date).text(type).text(no).text(e.party).text(e.ledger).real(amt).real(parts.dr)
                .real(parts.cr).text(narration).text(id).text(base).text(e.gstin).text(e.pos).integer(repeated).run();
          });
}

void loadInventory(sqlite3* db, const RowParts& rows, FirstError& first) {
  BaseTypes bases;
  eachRow(rows, "inventory", db, "INSERT INTO inventory_entries VALUES(?,?,?,?,?,?,?,?,?,?,?)", first,
          [&](Statement& s, Row r) {
            std::string_view type = field<"ITYPE">(r), no = field<"INO">(r);
            std::string date = firstDate(std::array{field<"IDATE">(r), field<"IDATE2">(r)});
            double qty = std::fabs(firstNum(std::array{field<"IQTY">(r), field<"IQTYT">(r), field<"IQTYS">(r)}).second);
            double amt = std::fabs(firstNum(std::array{field<"IAMT">(r), field<"IAMTT">(r), field<"IAMTS">(r)}).second);
            std::string made;
            std::string_view id = voucherId(field<"IID">(r), date, type, no, made);
            return s.text(date).text(type).text(no).text(field<"IPARTY">(r)).text(field<"IITEM">(r)).real(qty)
                .real(roundedRate(amt, qty)).real(amt).text(id).text(bases.of(field<"IBASE">(r), type))
                .text(field<"IPGSTIN">(r)).run();
          });
}

void loadBills(sqlite3* db, const RowParts& rows, FirstError& first) {
  eachRow(rows, "bills", db, "INSERT INTO bills VALUES(?,?,?,?,?,?,?)", first, [&](Statement& s, Row r) {
    std::string billDate = firstDate(std::array{field<"BDATE">(r), field<"BDATE2">(r)});
    std::string due = firstDate(std::array{field<"BDUE">(r), field<"BDUE2">(r)});
    if (due.empty()) due = billDate;
    double pending =
        amount(field<"BAMTDC">(r), std::array{field<"BAMT">(r), field<"BAMTT">(r), field<"BAMTS">(r)});
    DrCr parts = drcr(pending);
    return s.text(field<"BPARTY">(r)).text(field<"BREF">(r)).text(billDate).text(due).real(pending)
        .real(parts.dr).real(parts.cr).run();
  });
}

void GstFigures::insert(sqlite3* db, FirstError& first) {
  std::vector<const Voucher*> ordered;
  ordered.reserve(vouchers_.size());
  for (const Voucher& v : vouchers_) ordered.push_back(&v);
  std::sort(ordered.begin(), ordered.end(), [](const Voucher* a, const Voucher* b) { return a->id < b->id; });
  Statement s(db, "INSERT INTO gst_raw VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
  if (!s.ok()) return first.keep(sqliteErr(db));
  for (const Voucher* v : ordered) {
    first.keep(s.text(v->id).text(v->date).text(v->base).text(v->type).text(v->no).text(v->party).text(v->gstin)
                   .real(std::fabs(v->total)).real(std::fabs(v->cgst)).real(std::fabs(v->sgst))
                   .real(std::fabs(v->igst)).real(std::fabs(v->cess)).real(std::fabs(v->taxable)).text(v->pos).real(v->sales ? 1 : 0).run());
  }
}

// The tables of a snapshot and the datasets each is made of, the one it has a row of first. A
// table whose datasets are the same rows in two snapshots reads the same in both.
enum Table { kGroups, kLedgers, kStock, kEntries, kGst, kInventory, kBills, kTableCount };
struct TableSource {
  const char* name;
  std::array<std::string_view, 3> datasets;
  double rowsEach = 1;  // its rows (or the work of making them) per row of its first dataset
};
// Ledgers take their group paths and missing GSTINs from the others; gst_raw has a row per
// voucher, summed over its entries with the ledgers' duties.
constexpr TableSource kSources[kTableCount] = {
    {"groups", {"groups"}},
    {"ledgers", {"ledgers", "groups", "vouchers"}},
    {"stock_items", {"stock"}},
    {"voucher_entries", {"vouchers"}},
    {"gst_raw", {"vouchers", "ledgers", "groups"}, 0.5},
    {"inventory_entries", {"inventory"}},
    {"bills", {"bills"}},
};
using Tables = std::bitset<kTableCount>;

// Runs the steps in one transaction; every step runs, and the first error met is returned.
template <class Steps>
Err inTransaction(sqlite3* db, Steps&& steps) {
  if (Err e = exec(db, "BEGIN")) return e;
  FirstError first;
  steps(first);
  first.keep(exec(db, "COMMIT"));
  return first.err;
}

// gst_raw sums each voucher's entries by the duties of their ledgers: without the ledgers it has no
// figures to give, and the view over it serves only plans that ask for both.
Tables fillable(const RowParts& rows, Tables tables) {
  if (!rows.count("ledgers")) tables.reset(kGst);
  return tables;
}

void loadTables(sqlite3* db, const RowParts& rows, Tables tables, FirstError& first) {
  tables = fillable(rows, tables);
  const ParentMap parents = parentMap(rows);
  LedgerTaxes taxes;
  GstFigures gst(taxes);
  if (tables[kGroups]) loadGroups(db, rows, parents, first);
  if (tables[kLedgers] || tables[kGst]) loadLedgers(db, rows, parents, taxes, tables[kLedgers], first);
  if (tables[kStock]) loadStock(db, rows, first);
  if (tables[kEntries] || tables[kGst]) loadVouchers(db, rows, gst, tables[kEntries], first);
  if (tables[kGst]) gst.insert(db, first);
  if (tables[kInventory]) loadInventory(db, rows, first);
  if (tables[kBills]) loadBills(db, rows, first);
}

size_t rowCount(const RowParts& rows, std::string_view dataset) {
  size_t n = 0;
  forEachPart(rows, dataset, [&](const Rows& part) { n += part.size(); });
  return n;
}

const std::vector<const Rows*>* partsNamed(const RowParts& rows, std::string_view dataset) {
  auto it = rows.find(dataset);
  return it == rows.end() ? nullptr : &it->second;
}

bool sameRows(const RowParts& a, const RowParts& b, std::string_view dataset) {
  const auto *x = partsNamed(a, dataset), *y = partsNamed(b, dataset);
  return x && y ? *x == *y : x == y;
}

// The tables of `near` that would read otherwise in a snapshot of `rows`.
Tables tablesToReload(const RowParts& rows, const RowParts& near) {
  Tables reload;
  for (size_t t = 0; t < kTableCount; ++t) {
    for (std::string_view dataset : kSources[t].datasets) {
      if (!dataset.empty() && !sameRows(rows, near, dataset)) reload.set(t);
    }
  }
  return reload;
}

// Copying another snapshot's pages costs far less than inserting their rows: worth it when the
// tables kept hold more than those loaded again.
bool worthCopying(const RowParts& rows, Tables reload) {
  const Tables filled = fillable(rows, Tables().set());
  double kept = 0, loaded = 0;
  for (size_t t = 0; t < kTableCount; ++t) {
    if (!filled[t]) continue;
    double work = kSources[t].rowsEach * static_cast<double>(rowCount(rows, kSources[t].datasets[0]));
    (reload[t] ? loaded : kept) += work;
  }
  return kept > loaded;
}

// The query runner only reads: no attaching other files, no pragmas (which
// could turn query_only off again).
int denyOutsideReach(void*, int action, const char*, const char*, const char*, const char*) {
  return action == SQLITE_ATTACH || action == SQLITE_DETACH || action == SQLITE_PRAGMA ? SQLITE_DENY : SQLITE_OK;
}

// query_only is the seal itself: a snapshot it failed on is not handed out.
Err seal(sqlite3* db) {
  if (Err e = exec(db, "PRAGMA query_only = ON")) return wrapErr("seal the snapshot: ", e);
  // Sorts and temporary tables of a query stay in memory, under the process's heap limit,
  // rather than fill the disk with gigabytes before the deadline strikes.
  if (Err e = exec(db, "PRAGMA temp_store = MEMORY")) return wrapErr("keep temporary storage in memory: ", e);
  sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_set_authorizer(db, denyOutsideReach, nullptr);
  sqlite3_limit(db, SQLITE_LIMIT_LENGTH, kMaxValueBytes);
  // LIKE and GLOB compare every pattern character at every text position inside one step.
  sqlite3_limit(db, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, kMaxPatternBytes);
  sqlite3_limit(db, SQLITE_LIMIT_SQL_LENGTH, 100'000);
  sqlite3_limit(db, SQLITE_LIMIT_EXPR_DEPTH, 200);
  sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
  return {};
}

bool containsAny(std::string_view text, std::initializer_list<std::string_view> words) {
  for (std::string_view w : words) {
    if (text.find(w) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace

std::string groupPath(const ParentMap& parents, std::string_view name) {
  std::vector<std::string_view> names;
  std::unordered_set<std::string_view> seen;
  std::string_view current = name;
  while (!current.empty() && !seen.count(current) && names.size() < 20 &&
         lowerAscii(trimSpace(current)) != "primary") {
    seen.insert(current);
    names.push_back(current);
    auto it = parents.find(current);
    current = it == parents.end() ? std::string_view() : it->second;
  }
  std::string path;
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    if (!path.empty()) path += " > ";
    path += *it;
  }
  return path;
}

std::string baseType(std::string_view base, std::string_view voucherType) {
  static constexpr std::string_view types[] = {"Credit Note", "Debit Note", "Sales",  "Purchase",
                                               "Receipt",     "Payment",    "Contra", "Journal"};
  for (std::string_view t : types) {
    if (equalFoldAscii(base, t)) return std::string(t);
  }
  std::string lowered = lowerAscii(voucherType);
  for (std::string_view t : types) {
    std::string needle = lowerAscii(t.ends_with('s') ? t.substr(0, t.size() - 1) : t);
    if (lowered.find(needle) != std::string::npos) return std::string(t);
  }
  return std::string(voucherType);
}

std::string dutyHead(std::string_view duty, std::string_view name, std::string_view groupPath) {
  std::string d = lowerAscii(duty);
  if (containsAny(d, {"central"})) return "Central Tax";
  if (containsAny(d, {"state", "ut tax", "union"})) return "State Tax";
  if (containsAny(d, {"integrated"})) return "Integrated Tax";
  if (containsAny(d, {"cess"})) return "Cess";
  if (groupPath.find("Duties & Taxes") == std::string_view::npos) return "";
  std::string n = lowerAscii(name);
  if (containsAny(n, {"cgst", "central"})) return "Central Tax";
  if (containsAny(n, {"sgst", "utgst", "state"})) return "State Tax";
  if (containsAny(n, {"igst", "integrated"})) return "Integrated Tax";
  if (containsAny(n, {"cess"})) return "Cess";
  return "";
}

RowParts partsOf(const datasetRows& rows) {
  RowParts parts;
  for (const auto& [name, list] : rows) parts[name].push_back(&list);
  return parts;
}

Err loadRows(sqlite3* db, const datasetRows& rows) { return loadRows(db, partsOf(rows)); }

Err loadRows(sqlite3* db, const RowParts& rows) {
  return inTransaction(db, [&](FirstError& first) { loadTables(db, rows, Tables().set(), first); });
}

void limitSqliteHeap() { sqlite3_hard_heap_limit64(kSqliteHeapLimit); }

Res<Snapshot> buildDB(const datasetRows& rows) { return buildDB(partsOf(rows)); }

namespace {

Res<Snapshot> openEmpty() {
  sqlite3* raw = nullptr;
  // One request's thread owns the snapshot (the query watchdog only interrupts,
  // which needs no lock), so SQLite's per-call mutex is pure cost.
  int rc = sqlite3_open_v2(":memory:", &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  Snapshot snap(raw);
  if (rc != SQLITE_OK) return sqliteErr(raw);
  return snap;
}

Err copyPages(sqlite3* from, sqlite3* to) {
  sqlite3_backup* backup = sqlite3_backup_init(to, "main", from, "main");
  if (!backup) return sqliteErr(to);
  sqlite3_backup_step(backup, -1);
  if (sqlite3_backup_finish(backup) != SQLITE_OK) return sqliteErr(to);
  return {};
}

Err reload(sqlite3* db, const RowParts& rows, Tables tables) {
  return inTransaction(db, [&](FirstError& first) {
    for (size_t t = 0; t < kTableCount; ++t) {
      if (tables[t]) first.keep(exec(db, std::string("DELETE FROM ") + kSources[t].name));
    }
    loadTables(db, rows, tables, first);
  });
}

}  // namespace

Res<Snapshot> buildDB(const RowParts& rows) {
  Res<Snapshot> snap = openEmpty();
  if (!snap.ok()) return snap;
  sqlite3* raw = snap.value().db();
  if (Err e = exec(raw, std::string(schemaSql()))) return e;
  if (Err e = loadRows(raw, rows)) return e;
  if (Err e = seal(raw)) return e;
  return snap;
}

Res<Snapshot> buildDB(const RowParts& rows, const Snapshot& near, const RowParts& nearRows) {
  const Tables tables = tablesToReload(rows, nearRows);
  if (!worthCopying(rows, tables)) return buildDB(rows);
  Res<Snapshot> snap = openEmpty();
  if (!snap.ok()) return snap;
  sqlite3* raw = snap.value().db();
  if (Err e = copyPages(near.db(), raw)) return e;
  if (Err e = reload(raw, rows, tables)) return e;
  if (Err e = seal(raw)) return e;
  return snap;
}

}  // namespace hisabot::intake
