// Tests of the snapshot database: columns, classification, GSTIN fill-in, errors and the seal.
#include "intake/snapshot.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "intake/body.h"
#include "testing/body_oracle.h"

namespace hisabot::intake {

namespace {

using oracle::splitRows;

// The rows of a list of (tag, value) leaves.
datasetRows rowsOf(std::initializer_list<leaf> ls) { return splitRows(std::vector<leaf>(ls)); }

// The result of a query as "a|b|c" lines.
std::string query(sqlite3* db, const std::string& sql) {
  // Prepares with length -1 so SQLite reads the SQL up to its terminating NUL; if preparing fails,
  // the result is only "error: " and SQLite's message, with no rows.
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) return std::string("error: ") + sqlite3_errmsg(db);
  std::string out;
  int rc;
  // Each row's columns are joined by "|" and a SQL NULL prints as "NULL", so expectations can tell
  // NULL from empty text, as the last column of stock_items shows.
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
      const unsigned char* t = sqlite3_column_text(stmt, i);
      out += (i ? "|" : "") + std::string(t ? reinterpret_cast<const char*>(t) : "NULL");
    }
    out += "\n";
  }
  // A step error after some rows is appended to the rows already collected; a refused write yields
  // no rows, so its result is the error line alone.
  if (rc != SQLITE_DONE) out += std::string("error: ") + sqlite3_errmsg(db);
  sqlite3_finalize(stmt);
  return out;
}

// Records a test failure carrying the build error's text, then moves the Snapshot out so the
// caller owns the connection and closes it.
Snapshot built(const datasetRows& rows) {
  Res<Snapshot> r = buildDB(rows);
  EXPECT_TRUE(r.ok()) << r.error().msg;
  return std::move(r.value());
}

// Group and ledger rows: sign flips, Dr and Cr suffixes, paths through a cycle, and parents that
// are unknown or missing.
TEST(Snapshot, GroupPathsAndLedgers) {
  Snapshot db = built(rowsOf({
      {"GNAME", "Current Assets"}, {"GPARENT", "Primary"}, {"GCLOSE", "-1500"},
      {"GNAME", "Sundry Debtors"}, {"GPARENT", "Current Assets"}, {"GCLOSES", "1,500.00 Cr"},
      {"GNAME", "Loop A"}, {"GPARENT", "Loop B"}, {"GNAME", "Loop B"}, {"GPARENT", "Loop A"},
      {"LNAME", "Ravi Traders"}, {"LPARENT", "Sundry Debtors"}, {"LCLOSE", "-250"}, {"LOPEN", "100"},
      {"LOPENDC", "Dr"},
      {"LNAME", "Stranger"}, {"LPARENT", "Unknown Group"},
      {"LNAME", "Nobody"},
  }));
  // GCLOSE -1500 becomes 1500.0 with 1500.0 in the debit column, while "1,500.00 Cr" becomes
  // -1500.0 with 1500.0 in the credit column. A group under Primary has its own name as its path,
  // and each loop group's path stops after naming its partner and itself.
  EXPECT_EQ(query(db.db(), "SELECT * FROM groups"),
            "Current Assets|Primary|Current Assets|1500.0|1500.0|0.0\n"
            "Sundry Debtors|Current Assets|Current Assets > Sundry Debtors|-1500.0|0.0|1500.0\n"
            "Loop A|Loop B|Loop B > Loop A|0.0|0.0|0.0\n"
            "Loop B|Loop A|Loop A > Loop B|0.0|0.0|0.0\n");
  // LCLOSE -250 becomes closing 250.0 and closing_dr 250.0; a parent with no group row is the
  // whole path ("Unknown Group"), and a ledger with no parent gets an empty path.
  EXPECT_EQ(query(db.db(), "SELECT name, group_path, opening, closing, closing_dr, gstin, duty_head FROM ledgers"),
            "Ravi Traders|Current Assets > Sundry Debtors|100.0|250.0|250.0||\n"
            "Stranger|Unknown Group|0.0|0.0|0.0||\n"
            "Nobody||0.0|0.0|0.0||\n");
}

// Dates in either form become ISO, and "junk" becomes empty. Amounts flip sign as for groups, with
// "Dr" kept positive. VNARR2 fills the narration only when VNARR is absent. "Sales GST" has base
// type Sales.
TEST(Snapshot, VouchersInventoryStockAndBills) {
  Snapshot db = built(rowsOf({
      {"VDATE", "20240401"}, {"VTYPE", "Sales"}, {"VNO", "12"}, {"VPARTY", "Ravi"}, {"VLEDGER", "Ravi"},
      {"VAMTS", "1,180.00 Dr"}, {"VNARR2", "voucher note"},
      {"VDATE", "junk"}, {"VTYPE", "Sales GST"}, {"VNO", "12"}, {"VID", ""}, {"VNARR", "entry"},
      {"VNARR2", "voucher"}, {"VAMT", "100"},
      {"IDATE2", "1-Apr-2024"}, {"ITYPE", "Stock Journal"}, {"INO", "7"}, {"IQTY", "-3"}, {"IAMT", "-100"},
      {"IID", "77"},
      {"SNAME", "Widget"}, {"SQTY", "3"}, {"SVALUE", "-100"},
      {"SNAME", "Empty"}, {"SQTY", "0"}, {"SVALUE", "50"}, {"SOPENS", "75.50 Dr"},
      {"SNAME", "Short"}, {"SQTYS", "-2 Nos"}, {"SVALUE", "5"},
      {"BPARTY", "Ravi"}, {"BREF", "INV-1"}, {"BDATE", "20240401"}, {"BAMT", "-500"},
      {"BPARTY", "Ravi"}, {"BREF", "INV-2"}, {"BDATE2", "2-Apr-2024"}, {"BDUE2", "2-May-2024"}, {"BAMT", "500"},
  }));
  EXPECT_EQ(query(db.db(), "SELECT * FROM voucher_entries"),
            "2024-04-01|Sales|12|Ravi|Ravi|1180.0|1180.0|0.0|voucher note|2024-04-01|Sales|12|Sales|||0\n"
            "|Sales GST|12|||-100.0|0.0|100.0|entry||Sales GST|12|Sales|||0\n");
  // The rate is 100 / 3 rounded to two places, giving 33.33; "Stock Journal" has base type
  // Journal.
  EXPECT_EQ(query(db.db(), "SELECT * FROM inventory_entries"),
            "2024-04-01|Stock Journal|7|||3.0|33.33|100.0|77|Journal|\n");
  // A zero quantity gives rate 0.0 instead of a division by zero; "-2 Nos" parses as -2.0, so its
  // rate is 5 / -2 = -2.5; SOPENS "75.50 Dr" gives 75.5.
  EXPECT_EQ(query(db.db(), "SELECT * FROM stock_items"),
            "Widget|||3.0|33.33|100.0|0.0||NULL\nEmpty|||0.0|0.0|50.0|75.5||NULL\nShort|||-2.0|-2.5|5.0|0.0||NULL\n");
  // A bill with no due date gets its bill date as its due date; BAMT -500 becomes a 500.0 debit
  // and 500 becomes a -500.0 credit.
  EXPECT_EQ(query(db.db(), "SELECT * FROM bills"),
            "Ravi|INV-1|2024-04-01|2024-04-01|500.0|500.0|0.0\n"
            "Ravi|INV-2|2024-04-02|2024-05-02|-500.0|0.0|500.0\n");
}

// Whether a narration repeats is told against the voucher's entry before, wherever that lies.
TEST(Snapshot, ANarrationRepeatsWhenTheVouchersEntryBeforeHasIt) {
  // Traced per entry: the third (v1 "a" after v1 "a") gives 1, the fifth (v1 "b" after "b") gives
  // 1, and the seventh (v2 "" after v2 "") gives 1, so an empty narration repeating counts too;
  // every first entry of a voucher gives 0.
  std::vector<leaf> ls;
  const std::pair<const char*, const char*> entries[] = {{"v1", "a"}, {"v2", "a"}, {"v1", "a"}, {"v1", "b"},
                                                         {"v1", "b"}, {"v2", ""},  {"v2", ""},  {"v1", "a"}};
  for (const auto& [id, narration] : entries) ls.insert(ls.end(), {{"VDATE", "20240401"}, {"VID", id}, {"VNARR", narration}});
  Snapshot db = built(splitRows(ls));
  EXPECT_EQ(query(db.db(), "SELECT group_concat(narration_repeats, '') FROM voucher_entries"), "00101010\n");
  // Cross-checks every flag against a LAG window over rowid. IS treats a NULL LAG (the voucher's
  // first entry) as unequal to a non-NULL narration, so those entries compare as 0.
  EXPECT_EQ(query(db.db(), "SELECT count(*) FROM (SELECT narration_repeats AS kept, narration IS LAG(narration) "
                           "OVER (PARTITION BY voucher_id ORDER BY rowid) AS windowed FROM voucher_entries) "
                           "WHERE kept != windowed"),
            "0\n");
}

// A base naming a known type wins whatever its letter case, while an unknown base such as "Odd"
// falls back to the name. "Credit Note Sales" and "Sale of Debit Note" show the note types are
// matched before Sales, and an unmatched name such as "Memo" stays as it is.
TEST(Snapshot, BaseTypes) {
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"", "Sales GST", "Sales"},        {"", "Stock Journal", "Journal"}, {"", "Memo", "Memo"},
      {"sales", "Anything", "Sales"},    {"Odd", "Purchase Return", "Purchase"},
      {"", "Credit Note Sales", "Credit Note"}, {"", "Sale of Debit Note", "Debit Note"},
  };
  for (const auto& [base, type, want] : cases) EXPECT_EQ(baseType(base, type), want) << base << "|" << type;
}

// The duty field wins over the name and is matched ignoring case ("CESS"), and "UT Tax" counts as
// State Tax. The name is read only when the group path contains "Duties & Taxes" in exactly that
// case. A name with no tax word, such as "TDS", gives "".
TEST(Snapshot, DutyHeads) {
  const std::tuple<const char*, const char*, const char*, const char*> cases[] = {
      {"", "Output CGST 9%", "Current Liabilities > Duties & Taxes", "Central Tax"},
      {"", "Output CGST 9%", "Current Liabilities", ""},
      {"Central Tax", "anything", "", "Central Tax"},
      {"UT Tax", "x", "", "State Tax"},
      {"Integrated Tax", "x", "", "Integrated Tax"},
      {"CESS", "x", "", "Cess"},
      {"", "Output UTGST", "Duties & Taxes", "State Tax"},
      {"", "IGST Payable", "Duties & Taxes", "Integrated Tax"},
      {"", "Comp Cess", "Duties & Taxes", "Cess"},
      {"", "TDS", "Duties & Taxes", ""},
      {"", "Output CGST", "duties & taxes", ""},  // the group path test keeps letter case
  };
  for (const auto& [duty, name, path, want] : cases) EXPECT_EQ(dutyHead(duty, name, path), want) << name;
}

// Thirty groups chained G0 to G29: the path keeps G0 and its nineteen nearest ancestors, topmost
// first. A padded, upper-case " PRIMARY " is still Primary and gives an empty path.
TEST(Snapshot, GroupPathStopsAtTwentyNames) {
  ParentMap parents;
  std::vector<std::string> names;
  for (int i = 0; i < 30; ++i) names.push_back("G" + std::to_string(i));
  for (int i = 0; i + 1 < 30; ++i) parents[names[i]] = names[i + 1];
  std::string path = groupPath(parents, "G0");
  EXPECT_TRUE(path.starts_with("G19 > G18")) << path;
  EXPECT_TRUE(path.ends_with("G1 > G0")) << path;
  EXPECT_EQ(groupPath(parents, " PRIMARY "), "");
}

// The fill-in picks "B" over "A" by text order and ignores an entry with no GSTIN. A ledger's own
// GSTIN is kept, and a ledger whose entries carry no GSTIN, or which has no entries at all, stays
// empty.
TEST(Snapshot, GstinFillInTakesTheLargestVoucherGstin) {
  Snapshot db = built(rowsOf({
      {"LNAME", "Ravi"}, {"LNAME", "Has"}, {"LGSTIN", "OWN"}, {"LNAME", "NoVouchers"}, {"LNAME", "Blank"},
      {"VDATE", "20240401"}, {"VPARTY", "Ravi"}, {"VGSTIN", "A"},
      {"VDATE", "20240401"}, {"VPARTY", "Ravi"}, {"VGSTIN", "B"},
      {"VDATE", "20240401"}, {"VPARTY", "Ravi"},
      {"VDATE", "20240401"}, {"VPARTY", "Has"}, {"VGSTIN", "Z"},
      {"VDATE", "20240401"}, {"VPARTY", "Blank"},
  }));
  EXPECT_EQ(query(db.db(), "SELECT name, gstin FROM ledgers"), "Ravi|B\nHas|OWN\nNoVouchers|\nBlank|\n");
}

// The fill-in as a correlated UPDATE costs ledgers x entries; the loader's
// one-pass form must leave exactly the table that statement leaves.
TEST(Snapshot, GstinFillInEqualsTheCorrelatedUpdate) {
  // Both "a" ledgers get "29A", since "29A" sorts above "07B", and "c" gets "C10" over "C1". "F"
  // stays empty because party matching keeps letter case, so the "f" entry matches no ledger. An
  // empty name takes the GSTIN of entries with an empty party.
  const std::vector<std::pair<std::string, std::string>> ledgers = {
      {"a", ""}, {"a", ""}, {"b", "X"}, {"c", ""}, {"d", ""}, {"e", ""}, {"F", ""}, {"g", ""}, {"", ""}};
  const std::vector<std::pair<std::string, std::string>> entries = {
      {"a", "29A"}, {"a", "07B"}, {"a", ""}, {"b", "Y"}, {"c", "C1"}, {"c", "C10"}, {"d", ""},
      {"f", "lower"}, {"g", "\xC3\x84"}, {"g", "z"}, {"", "N"}};
  std::vector<leaf> ls;
  for (const auto& [name, gstin] : ledgers) ls.insert(ls.end(), {{"LNAME", name}, {"LGSTIN", gstin}});
  for (const auto& [party, gstin] : entries) {
    ls.insert(ls.end(), {{"VDATE", "20240401"}, {"VPARTY", party}, {"VGSTIN", gstin}});
  }
  Snapshot loaded = built(splitRows(ls));

  // The reference database gets the raw schema with no loader, so the correlated UPDATE below is
  // the only thing that fills GSTINs; wrapping it in a Snapshot closes it even when an ASSERT
  // returns early.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  Snapshot reference(db);
  ASSERT_EQ(sqlite3_exec(db, std::string(schemaSql()).c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  // Binds the pair as the two text parameters; SQLITE_TRANSIENT makes SQLite take its own copy of
  // each string.
  auto insert = [&](const char* sql, const std::pair<std::string, std::string>& row) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    sqlite3_bind_text(stmt, 1, row.first.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(stmt, 2, row.second.c_str(), -1, SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE);
    sqlite3_finalize(stmt);
  };
  for (const auto& row : ledgers) insert("INSERT INTO ledgers(name, gstin) VALUES(?,?)", row);
  for (const auto& row : entries) insert("INSERT INTO voucher_entries(party, gstin) VALUES(?,?)", row);
  // Touches only ledgers whose GSTIN is NULL or empty and that have at least one entry with a
  // non-empty GSTIN, so ledgers matching no entries keep their value.
  const char* correlated =
      "UPDATE ledgers SET gstin = (SELECT MAX(gstin) FROM voucher_entries v WHERE v.party = ledgers.name) "
      "WHERE COALESCE(gstin,'') = '' AND EXISTS (SELECT 1 FROM voucher_entries v WHERE v.party = "
      "ledgers.name AND v.gstin <> '')";
  ASSERT_EQ(sqlite3_exec(db, correlated, nullptr, nullptr, nullptr), SQLITE_OK);

  const char* table = "SELECT rowid, name, gstin FROM ledgers ORDER BY rowid";
  // The rowid column means the loader must also keep ledgers in input order, duplicates included.
  EXPECT_EQ(query(loaded.db(), table), query(db, table));
  EXPECT_EQ(query(loaded.db(), table), "1|a|29A\n2|a|29A\n3|b|X\n4|c|C10\n5|d|\n6|e|\n7|F|\n8|g|\xC3\x84\n9||N\n");
}

// Triggers make the ledger "bad" and every bill fail, and record each ledger that got in, to show
// what loadRows does around errors.
TEST(Snapshot, TheFirstLoadingErrorIsReturnedAndLoadingGoesOn) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  Snapshot owner(db);
  ASSERT_EQ(sqlite3_exec(db, std::string(schemaSql()).c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db,
                         "CREATE TABLE seen(name TEXT);"
                         "CREATE TRIGGER t1 BEFORE INSERT ON ledgers WHEN NEW.name = 'bad' "
                         "BEGIN SELECT RAISE(ABORT, 'bad ledger'); END;"
                         "CREATE TRIGGER t2 BEFORE INSERT ON bills "
                         "BEGIN SELECT RAISE(ABORT, 'bad bill'); END;"
                         "CREATE TRIGGER t3 AFTER INSERT ON ledgers BEGIN INSERT INTO seen VALUES(NEW.name); END;",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  Err e = loadRows(db, rowsOf({{"LNAME", "bad"}, {"LNAME", "good"}, {"BPARTY", "x"}}));
  // Only the first error comes back: "bad ledger", not the later "bad bill".
  EXPECT_EQ(e.msg, "bad ledger");
  // "good" follows "bad" and is still inserted, so one failing row does not stop loading.
  EXPECT_EQ(query(db, "SELECT name FROM seen"), "good\n");
}

TEST(Snapshot, IsReadOnlyAndSealed) {
  Snapshot db = built(rowsOf({{"LNAME", "Ravi"}}));
  sqlite3* h = db.db();
  EXPECT_EQ(query(h, "WITH x AS (SELECT 1) DELETE FROM ledgers"), "error: attempt to write a readonly database");
  EXPECT_EQ(query(h, "INSERT INTO ledgers(name) VALUES('x')"), "error: attempt to write a readonly database");
  EXPECT_EQ(query(h, "PRAGMA query_only = OFF"), "error: not authorized");
  EXPECT_EQ(query(h, "ATTACH ':memory:' AS other"), "error: not authorized");
  EXPECT_EQ(query(h, "SELECT count(*) FROM ledgers"), "1\n");
  // zeroblob(6000000) is over kMaxValueBytes (1,000,000), so the text limit stops the call before
  // hex runs.
  EXPECT_EQ(query(h, "SELECT length(hex(zeroblob(6000000)))"), "error: string or blob too big");
}

// With no datasets, every table and both GST views still exist and are empty.
TEST(Snapshot, EmptyInputGivesEmptyTablesAndWorkingViews) {
  Snapshot db = built({});
  for (const char* t : {"groups", "ledgers", "stock_items", "voucher_entries", "inventory_entries", "bills",
                        "gst_raw", "gst_vouchers"}) {
    EXPECT_EQ(query(db.db(), std::string("SELECT count(*) FROM ") + t), "0\n") << t;
  }
}

// Voucher v1: the party entry -1180 gives the 1180.0 total, the Sales Accounts ledger gives the
// 1000.0, and CGST and SGST get their duty heads from their names under "Current Liabilities >
// Duties & Taxes", adding 180.0 of tax. v2, whose party has no ledger row, gets no GSTIN and no
// tax, and its last column is 0.0.
TEST(Snapshot, GstViews) {
  Snapshot db = built(rowsOf({
      {"GNAME", "Sales Accounts"}, {"GPARENT", "Primary"},
      {"GNAME", "Duties & Taxes"}, {"GPARENT", "Current Liabilities"},
      {"LNAME", "Ravi"}, {"LPARENT", "Sundry Debtors"}, {"LGSTIN", "29ABC"},
      {"LNAME", "Sales"}, {"LPARENT", "Sales Accounts"},
      {"LNAME", "Output CGST"}, {"LPARENT", "Duties & Taxes"},
      {"LNAME", "Output SGST"}, {"LPARENT", "Duties & Taxes"},
      {"VDATE", "20240401"}, {"VTYPE", "Sales"}, {"VNO", "1"}, {"VID", "v1"}, {"VPARTY", "Ravi"},
      {"VLEDGER", "Ravi"}, {"VAMT", "-1180"},
      {"VDATE", "20240401"}, {"VTYPE", "Sales"}, {"VNO", "1"}, {"VID", "v1"}, {"VPARTY", "Ravi"},
      {"VLEDGER", "Sales"}, {"VAMT", "1000"},
      {"VDATE", "20240401"}, {"VTYPE", "Sales"}, {"VNO", "1"}, {"VID", "v1"}, {"VPARTY", "Ravi"},
      {"VLEDGER", "Output CGST"}, {"VAMT", "90"},
      {"VDATE", "20240401"}, {"VTYPE", "Sales"}, {"VNO", "1"}, {"VID", "v1"}, {"VPARTY", "Ravi"},
      {"VLEDGER", "Output SGST"}, {"VAMT", "90"},
      {"VDATE", "20240402"}, {"VTYPE", "Sales"}, {"VNO", "2"}, {"VID", "v2"}, {"VPARTY", "Cash"},
      {"VLEDGER", "Cash"}, {"VAMT", "-500"},
  }));
  EXPECT_EQ(query(db.db(), "SELECT * FROM gst_vouchers ORDER BY voucher_id"),
            "v1|2024-04-01|Sales|Sales|1|Ravi|29ABC|1000.0|90.0|90.0|0.0|0.0|180.0|1180.0||1.0\n"
            "v2|2024-04-02|Sales|Sales|2|Cash||500.0|0.0|0.0|0.0|0.0|0.0|500.0||0.0\n");
}

// gst_raw as grouping every entry in SQL makes it: the figures the table must hold.
constexpr const char* kGroupedEntries = R"sql(
SELECT v.voucher_id, MIN(v.date), MIN(v.base_type), MIN(v.voucher_type), MIN(v.voucher_no), MIN(v.party),
       MAX(v.gstin),
       ABS(SUM(CASE WHEN v.ledger = v.party THEN v.amount ELSE 0.0 END)),
       ABS(SUM(CASE WHEN l.duty_head = 'Central Tax' THEN v.amount ELSE 0.0 END)),
       ABS(SUM(CASE WHEN l.duty_head = 'State Tax' THEN v.amount ELSE 0.0 END)),
       ABS(SUM(CASE WHEN l.duty_head = 'Integrated Tax' THEN v.amount ELSE 0.0 END)),
       ABS(SUM(CASE WHEN l.duty_head = 'Cess' THEN v.amount ELSE 0.0 END)),
       ABS(SUM(CASE WHEN l.group_path LIKE '%Sales Accounts%' OR l.group_path LIKE '%Purchase Accounts%'
                    THEN v.amount ELSE 0.0 END)),
       MAX(v.place_of_supply),
       MAX(COALESCE(l.group_path LIKE '%Sales Accounts%', 0)) * 1.0
FROM voucher_entries v LEFT JOIN ledgers l ON l.name = v.ledger GROUP BY v.voucher_id)sql";

// Entries of vouchers that interleave, ledgers named twice, unknown ledgers,
// group paths in other letter cases, made voucher ids and amounts whose sums round.
datasetRows mixedGstRows() {
  // "sales accounts" is lower case, so only a case-blind match such as LIKE in kGroupedEntries
  // puts its ledgers among sales.
  std::vector<leaf> ls = {
      {"GNAME", "sales accounts"}, {"GPARENT", "Primary"}, {"GNAME", "Duties & Taxes"}, {"GPARENT", "Primary"},
      {"GNAME", "Purchase Accounts"}, {"GPARENT", "Primary"}};
  // "Twice" is declared twice with different groups and duty fields, so joining entries on the
  // name gives two ledger rows, and both are counted in the sums.
  const char* ledgers[][3] = {{"Sales", "sales accounts", ""},   {"Purchase", "Purchase Accounts", ""},
                              {"CGST", "Duties & Taxes", ""},    {"SGST", "Duties & Taxes", ""},
                              {"IGST", "Duties & Taxes", ""},    {"Cess", "Duties & Taxes", ""},
                              {"Twice", "Duties & Taxes", "Central Tax"}, {"Twice", "sales accounts", "Cess"},
                              {"Ravi", "Sundry Debtors", ""},    {"Zed", "Sundry Debtors", ""}};
  for (auto& l : ledgers) {
    ls.insert(ls.end(), {{"LNAME", l[0]}, {"LPARENT", l[1]}, {"LDUTY", l[2]}});
  }
  // "Nowhere" has no ledger row, so the LEFT JOIN gives NULL duty and path, and its entries add 0
  // to every tax and sales column.
  const char* used[] = {"Sales", "Purchase", "CGST", "SGST", "IGST", "Cess", "Twice", "Ravi", "Zed", "Nowhere"};
  const char* parties[] = {"Ravi", "Zed", "राम"};
  const char* types[] = {"Sales", "Purchase", "Credit Note", "Sales GST"};
  // A fixed seed makes the 400 entries the same on every run.
  uint64_t s = 7;
  // Advances the state and returns 16 of its bits reduced to the range 0 to n-1.
  auto next = [&](uint64_t n) { return (((s = s * 6364136223846793005ull + 1442695040888963407ull) >> 33) & 0xFFFF) % n; };
  for (int i = 0; i < 400; ++i) {
    // Numbers 0 to 39 are shared across types and dates, and about one in five entries has an
    // empty VID. Entries of one voucher therefore interleave with others, and the loader must form
    // ids for the rest.
    std::string no = std::to_string(next(40));
    // The fraction is not zero-padded, so a 5 after the point reads as .5, and sums of these
    // amounts round.
    std::string amount = (next(2) ? "-" : "") + std::to_string(next(100000)) + "." + std::to_string(next(100));
    ls.insert(ls.end(), {{"VDATE", "2024" + std::string(next(2) ? "05" : "11") + "0" + std::to_string(1 + next(9))},
                         {"VTYPE", types[next(4)]}, {"VNO", no}, {"VID", next(5) ? "id" + no : ""},
                         {"VPARTY", parties[next(3)]}, {"VLEDGER", used[next(10)]}, {"VAMT", amount},
                         {"VGSTIN", next(3) ? "" : "29X" + std::to_string(next(9))},
                         {"VPOS", next(4) ? "" : parties[next(3)]}});
  }
  return splitRows(ls);
}

// Equal counts, plus EXCEPT empty in both directions, show gst_raw holds the same rows as the
// grouping. The group_concat check then shows they come in the same voucher order.
TEST(Snapshot, GstRawHoldsTheFiguresOfGroupingEveryEntry) {
  Snapshot db = built(mixedGstRows());
  const std::string grouped = std::string("SELECT * FROM (") + kGroupedEntries + ")";
  EXPECT_EQ(query(db.db(), "SELECT count(*) FROM gst_raw"), query(db.db(), "SELECT count(*) FROM (" + grouped + ")"));
  EXPECT_EQ(query(db.db(), "SELECT * FROM gst_raw EXCEPT " + grouped), "");
  EXPECT_EQ(query(db.db(), grouped + " EXCEPT SELECT * FROM gst_raw"), "");
  EXPECT_EQ(query(db.db(), "SELECT group_concat(voucher_id, ',') FROM gst_raw"),
            query(db.db(), "SELECT group_concat(voucher_id, ',') FROM (" + std::string(kGroupedEntries) + ")"));
}

// Every table's rows with their rowids, and the GST view's.
std::string everyTable(sqlite3* db) {
  // rowid is printed, so insertion order matters too; gst_vouchers is a view with no rowid, so it
  // is read apart in voucher_id order.
  std::string out;
  for (std::string t : {"groups", "ledgers", "stock_items", "voucher_entries", "gst_raw", "inventory_entries", "bills"}) {
    out += t + ":\n" + query(db, "SELECT rowid, * FROM " + t);
  }
  return out + "gst_vouchers:\n" + query(db, "SELECT * FROM gst_vouchers ORDER BY voucher_id");
}

// A snapshot made from another run's reads as one built afresh from the run's own rows, whichever
// datasets the two have, share or lack, and the other is left as it was.
TEST(Snapshot, MadeFromAnotherItReadsAsOneBuiltAfresh) {
  // Adds stock, inventory and bills datasets to the GST rows, so every table has something to copy
  // or reload.
  datasetRows all = mixedGstRows();
  all.merge(rowsOf({{"SNAME", "Rice"}, {"SQTY", "5"}, {"IDATE", "20240501"}, {"IITEM", "Rice"}, {"IQTY", "2"},
                    {"BPARTY", "Ravi"}, {"BAMT", "100"}}));
  // Another export of the ledgers: sales booked as purchases, and a GSTIN of its own.
  const datasetRows otherExport = rowsOf({{"LNAME", "Sales"}, {"LPARENT", "Purchase Accounts"}, {"LNAME", "CGST"},
                                          {"LPARENT", "Duties & Taxes"}, {"LNAME", "Ravi"}, {"LGSTIN", "27R"}});
  // Each part points into `all`, so two cases naming one dataset share the very same Rows objects,
  // which is what lets the three-argument buildDB keep that dataset's tables.
  auto parts = [&](std::initializer_list<const char*> names) {
    RowParts p;
    for (const char* name : names) p[name].push_back(&all.at(name));
    return p;
  };
  // Groups and vouchers are the same objects as in `all` but the ledgers are not, so only the
  // ledgers, and whatever depends on them, must be loaded again.
  RowParts otherLedgers = parts({"groups", "vouchers"});
  otherLedgers["ledgers"].push_back(&otherExport.at("ledgers"));
  struct Case {
    const char* what;
    RowParts near, run;
  };
  const Case cases[] = {
      {"fewer datasets", parts({"groups", "ledgers", "vouchers"}), parts({"vouchers"})},
      {"more datasets", parts({"vouchers"}), parts({"groups", "ledgers", "vouchers"})},
      {"the ledgers of another export", parts({"groups", "ledgers", "vouchers"}), otherLedgers},
      {"some of each", parts({"groups", "ledgers", "vouchers", "stock", "bills"}), parts({"vouchers", "inventory", "bills"})},
      {"none shared", parts({"bills"}), parts({"groups", "ledgers"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // nearAgain is a second fresh build of the same parts, to show that copying from near leaves
    // near unchanged.
    Res<Snapshot> near = buildDB(c.near), fresh = buildDB(c.run), nearAgain = buildDB(c.near);
    ASSERT_TRUE(near.ok() && fresh.ok() && nearAgain.ok());
    // Built from near's pages; it must match a fresh build of c.run table by table.
    Res<Snapshot> made = buildDB(c.run, near.value(), c.near);
    ASSERT_TRUE(made.ok()) << made.error().msg;
    EXPECT_EQ(everyTable(made.value().db()), everyTable(fresh.value().db()));
    EXPECT_EQ(everyTable(near.value().db()), everyTable(nearAgain.value().db()));
    // A snapshot copied from another is sealed read-only too.
    EXPECT_EQ(query(made.value().db(), "DELETE FROM bills"), "error: attempt to write a readonly database");
  }
}

}  // namespace

}  // namespace hisabot::intake
