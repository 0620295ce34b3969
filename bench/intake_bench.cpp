// Benchmarks of the Tally data intake: body to rows beside RE2 and memchr, the snapshot build beside a plain INSERT loop, and peak memory.
#include <benchmark/benchmark.h>
#include <re2/re2.h>
#include <sqlite3.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "intake/body_stream.h"
#include "intake/snapshot.h"
#include "testing/body_oracle.h"

namespace hisabot::bench {

namespace {

// Decimal megabytes: a size argument of 100 asks for a body of about 100,000,000 bytes.
constexpr size_t MB = 1'000'000;

// A deterministic pseudo-random source (64-bit LCG), the same figures every run.
struct Lcg {
  // A fixed seed, so every new Lcg replays the same sequence. That is why vouchersXml and
  // snapshotRows, each starting its own Lcg, make the same entries on every run.
  uint64_t s = 0x9E3779B97F4A7C15ull;
  // Steps the 64-bit state and keeps its top 31 bits, reduced modulo n, so the result lies in [0,
  // n). Each call advances the state once, so the order of calls decides every later value.
  uint32_t next(uint32_t n) {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>((s >> 33) % n);
  }
  // N is deduced from the array's type, so any of the lists below can be passed without a count.
  // Each pick costs one step of the sequence.
  template <size_t N>
  const char* pick(const char* const (&items)[N]) {
    return items[next(N)];
  }
};

// Some names carry an already-escaped &amp; and two are non-ASCII (Devanagari). Bodies built from
// them therefore contain both entities and multi-byte characters.
const char* const parties[] = {"Sharma Traders", "Gupta &amp; Sons", "Patel Brothers", "Reddy Agencies",
                               "Singh Enterprises", "M/s Iyer &amp; Co.", "राम ट्रेडर्स", "Khan Textiles",
                               "Mehta Steel Pvt. Ltd.", "Nair Spices", "Das &amp; Das", "श्री गणेश स्टोर्स"};
const char* const ledgersUsed[] = {"Sales GST 18%", "Output CGST 9%", "Output SGST 9%", "Cash", "HDFC Bank",
                                   "Purchase GST 12%", "Input IGST 12%", "Freight Inward", "Round Off"};
const char* const types[] = {"Sales", "Purchase", "Receipt", "Payment", "Journal", "Credit Note", "Sales GST"};
const char* const monthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Groups the last three digits, then pairs to the left. For 1234567 rupees and 5 paise, n is 7.
// Commas go after the positions with 5 and 3 digits left, giving "12,34,567.05".
std::string indianGrouped(uint64_t rupees, unsigned paise) {
  std::string digits = std::to_string(rupees), out;
  size_t n = digits.size();
  for (size_t i = 0; i < n; ++i) {
    out += digits[i];
    size_t left = n - 1 - i;
    if (left > 0 && (left == 3 || (left > 3 && (left - 3) % 2 == 0))) out += ',';
  }
  char tail[8];
  // Two digits always: paise 5 becomes ".05". Eight bytes hold it because next(100) keeps paise
  // below 100.
  std::snprintf(tail, sizeof tail, ".%02u", paise);
  return out + tail;
}

// One ledger entry of a voucher: 15 leaves in Tally's several forms.
struct Entry {
  // Fields are listed in the same order as values() returns them.
  std::string date, date2, type, no, party, ledger, amt, amtt, amts, dc, narr, narr2, id, base, gstin;

  // The values in the order of the vouchers dataset's tags.
  std::array<const std::string*, 15> values() const {
    return {&date, &date2, &type, &no, &party, &ledger, &amt, &amtt, &amts, &dc, &narr, &narr2, &id, &base, &gstin};
  }
};

// Draws come in a fixed order, so inserting or reordering a draw changes every entry after it. i/4
// gives four consecutive entries one voucher number and id: i = 0..3 all give no "1" and id
// "100000".
Entry makeEntry(Lcg& rng, uint64_t i) {
  Entry e;
  // Days stop at 28, so every month gets a valid date.
  unsigned day = rng.next(28) + 1, month = rng.next(12) + 1;
  char buf[32];
  std::snprintf(buf, sizeof buf, "2024%02u%02u", month, day);
  e.date = buf;
  e.date2 = std::to_string(day) + "-" + monthNames[month - 1] + "-2024";
  e.type = rng.pick(types);
  e.no = std::to_string(i / 4 + 1);
  e.party = rng.pick(parties);
  // One entry in three posts to the party's own name instead of a listed ledger.
  e.ledger = rng.next(3) == 0 ? e.party : rng.pick(ledgersUsed);
  uint64_t rupees = rng.next(2'000'000);
  unsigned paise = rng.next(100);
  bool debit = rng.next(2);
  // Paise are always two digits here too: 42 rupees and 7 paise give "42.07".
  std::string plain = std::to_string(rupees) + "." + std::to_string(paise / 10) + std::to_string(paise % 10);
  // One entry in four has an empty amount. Debits carry a leading minus.
  e.amt = rng.next(4) == 0 ? "" : (debit ? "-" : "") + plain;
  e.amtt = debit ? "-" + plain : plain;
  e.amts = indianGrouped(rupees, paise) + (debit ? " Dr" : " Cr");
  // Half the entries leave the Dr/Cr column empty, even though amts always carries the suffix.
  e.dc = rng.next(2) ? (debit ? "Dr" : "Cr") : "";
  e.narr = rng.next(3) == 0 ? "" : "Being goods sold as per bill no. " + e.no + " &amp; delivered";
  e.narr2 = "Voucher " + e.no + " बिक्री";
  e.id = std::to_string(100000 + i / 4);
  e.base = e.type == "Sales GST" ? "Sales" : e.type;
  // The second draw happens only when the first is nonzero, so later entries depend on this branch
  // as well.
  e.gstin = rng.next(2) ? "29ABCDE" + std::to_string(1000 + rng.next(9000)) + "F1Z5" : "";
  return e;
}

// The attribute Tally writes on some of the vouchers' elements.
const char* attributeOf(std::string_view tag) {
  // Only these three tags get a TYPE attribute. The leaf pattern's optional attribute group exists
  // to match them.
  if (tag == "VDATE") return " TYPE=\"Date\"";
  if (tag == "VAMT") return " TYPE=\"Number\"";
  if (tag == "VAMTT") return " TYPE=\"Amount\"";
  return "";
}

// A vouchers body of about `size` bytes of UTF-8 text.
std::string vouchersXml(size_t size) {
  // A fresh Lcg, so a larger body starts with the same entries as a smaller one.
  Lcg rng;
  std::string out = "<ENVELOPE>\r\n <HEAD><WHAT>RUN</WHAT></HEAD>\r\n";
  out.reserve(size + 4096);
  // The check runs before each entry, so the body overshoots size by up to one entry plus the
  // closing tag. The extra 4096 bytes reserved are meant to absorb that.
  for (uint64_t i = 0; out.size() < size; ++i) {
    Entry e = makeEntry(rng, i);
    out += "  <VCH>\r\n";
    const auto values = e.values();
    for (size_t c = 0; c < values.size(); ++c) {
      // The tag at position c names the value at position c. values() and the dataset's tags must
      // agree in count and order.
      std::string_view tag = intake::findDataset("vouchers")->tags[c];
      out.append("    <").append(tag).append(attributeOf(tag)).append(">").append(*values[c]);
      out.append("</").append(tag).append(">\r\n");
    }
    out += "  </VCH>\r\n";
  }
  return out + "</ENVELOPE>\r\n";
}

// Reads the width from the lead byte (under 0x80: 1, under 0xE0: 2, under 0xF0: 3, otherwise 4)
// and adds 6 bits per continuation byte. For example, E0 A4 B0 builds 0x24 and then 0x930, which
// is written as bytes 30 09.
std::string toUtf16le(const std::string& utf8) {
  std::string out;
  out.reserve(utf8.size() * 2);
  for (size_t i = 0; i < utf8.size();) {
    unsigned char b = utf8[i];
    uint32_t cp;
    size_t w = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    cp = w == 1 ? b : w == 2 ? b & 0x1F : w == 3 ? b & 0x0F : b & 0x07;
    for (size_t k = 1; k < w; ++k) cp = cp << 6 | (utf8[i + k] & 0x3F);
    i += w;
    auto unit = [&](uint32_t u) {
      // Low byte first: little-endian.
      out += static_cast<char>(u & 0xFF);
      out += static_cast<char>(u >> 8);
    };
    // Above 0xFFFF a surrogate pair is written. For 0x1F600 the high unit is 0xD800 + 0x3D =
    // 0xD83D and the low unit is 0xDC00 + 0x200 = 0xDE00.
    if (cp >= 0x10000) {
      unit(0xD800 + ((cp - 0x10000) >> 10));
      unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      unit(cp);
    }
  }
  return out;
}

// Bodies are made once per size and encoding and kept for all benchmarks.
const std::string& body(size_t mb, bool utf16) {
  // Cached bodies live until exit, so large ones stay resident through later benchmarks. The
  // returned references stay valid because std::map never moves its nodes.
  static std::map<std::pair<size_t, bool>, std::string> cache;
  auto key = std::make_pair(mb, utf16);
  auto it = cache.find(key);
  if (it == cache.end()) {
    // a UTF-16 body of N MB holds the text of N/2 MB
    std::string xml = vouchersXml((utf16 ? mb / 2 : mb) * MB);
    it = cache.emplace(key, utf16 ? toUtf16le(xml) : std::move(xml)).first;
  }
  return it->second;
}

const std::string& decodedText(size_t mb, bool utf16) {
  static std::map<std::pair<size_t, bool>, std::string> cache;
  auto key = std::make_pair(mb, utf16);
  auto it = cache.find(key);
  // RE2 scans this text, not the raw body. For UTF-16 bodies the text and the body therefore
  // differ in size.
  if (it == cache.end()) it = cache.emplace(key, oracle::bodyText(body(mb, utf16))).first;
  return it->second;
}

// The streaming decoder fed as the server feeds it, in the chunks its HTTP server reads.
intake::datasetRows streamedRows(std::string_view b) {
  intake::BodyDecoder decoder(b.size());
  // 4096-byte slices; substr clamps the last one to whatever remains.
  for (size_t at = 0; at < b.size(); at += 4096) decoder.feed(b.substr(at, 4096));
  return decoder.finish();
}

void BM_BodyToRows(benchmark::State& state) {
  // range(1) is 0 or 1 and selects UTF-16LE when nonzero.
  const std::string& b = body(state.range(0), state.range(1));
  size_t rows = 0;
  for (auto _ : state) {
    intake::datasetRows r = streamedRows(b);
    // Counts only the first dataset in the result, reported as entries.
    rows = r.empty() ? 0 : r.begin()->second.size();
    benchmark::DoNotOptimize(rows);
  }
  state.counters["entries"] = static_cast<double>(rows);
  // Throughput is counted in body bytes, so UTF-16 runs are credited with both bytes of each unit.
  state.SetBytesProcessed(state.iterations() * b.size());
}

// RE2 with the leaf pattern and its three groups over the decoded text, alone.
void BM_Re2LeafPattern(benchmark::State& state) {
  // The three groups are the opening name, text containing no '<', and the closing name. Enclosing
  // elements such as VCH never match, because their content holds '<'.
  static const RE2 pattern(R"(<([A-Za-z_][\w.\-]*)(?:\s[^>]*)?>([^<]*)</([A-Za-z_][\w.\-]*)\s*>)");
  const std::string& text = decodedText(state.range(0), state.range(1));
  size_t matches = 0;
  for (auto _ : state) {
    re2::StringPiece input(text), g1, g2, g3;
    matches = 0;
    while (RE2::FindAndConsume(&input, pattern, &g1, &g2, &g3)) ++matches;
    benchmark::DoNotOptimize(matches);
  }
  state.counters["leaves"] = static_cast<double>(matches);
  // Body bytes rather than text bytes, so this throughput compares with BM_BodyToRows on the same
  // basis.
  state.SetBytesProcessed(state.iterations() * body(state.range(0), state.range(1)).size());
}

void BM_MemchrPass(benchmark::State& state) {
  const std::string& b = body(state.range(0), state.range(1));
  for (auto _ : state) {
    size_t count = 0;
    // ++p resumes just past each '<' found. The loop ends when memchr returns null.
    for (const char* p = b.data(); (p = static_cast<const char*>(std::memchr(p, '<', b.data() + b.size() - p)));
         ++p) {
      ++count;
    }
    benchmark::DoNotOptimize(count);
  }
  state.SetBytesProcessed(state.iterations() * b.size());
}

// Rows as /data would hand them over: vouchers, plus ledgers and groups.
intake::datasetRows snapshotRows(size_t entries) {
  intake::datasetRows rows;
  Lcg rng;
  // try_emplace builds the Rows from the dataset's definition; the reference points into the map.
  intake::Rows& vouchers = rows.try_emplace("vouchers", *intake::findDataset("vouchers")).first->second;
  for (size_t i = 0; i < entries; ++i) {
    Entry e = makeEntry(rng, i);
    const auto values = e.values();
    // A row is opened first, then its columns are filled by index.
    vouchers.openRow();
    for (size_t c = 0; c < values.size(); ++c) vouchers.set(c, *values[c]);
  }
  intake::Rows& ledgers = rows.try_emplace("ledgers", *intake::findDataset("ledgers")).first->second;
  intake::Rows& groups = rows.try_emplace("groups", *intake::findDataset("groups")).first->second;
  const char* groupNames[][2] = {{"Sundry Debtors", "Current Assets"}, {"Current Assets", "Primary"},
                                 {"Sales Accounts", "Primary"}, {"Duties & Taxes", "Current Liabilities"},
                                 {"Current Liabilities", "Primary"}};
  for (auto& g : groupNames) {
    groups.openRow();
    groups.set(0, g[0]);
    groups.set(1, g[1]);
  }
  // 2000 ledgers. The first twelve take the party names, so the party ledgers named in voucher
  // entries exist. Rows with i divisible by 3 go to "Duties & Taxes".
  for (size_t i = 0; i < 2000; ++i) {
    ledgers.openRow();
    ledgers.set(0, i < std::size(parties) ? parties[i] : "Ledger " + std::to_string(i));
    ledgers.set(1, i % 3 ? "Sundry Debtors" : "Duties & Taxes");
    // Only columns 0, 1 and 6 are set; the rest stay as openRow leaves them.
    ledgers.set(6, std::to_string(rng.next(100000)) + ".00");
  }
  return rows;
}

// Rows are built once, outside the timed loops, so the loops time only the snapshot or insert
// work.
const intake::datasetRows& cachedSnapshotRows(size_t entries) {
  static std::map<size_t, intake::datasetRows> cache;
  auto it = cache.find(entries);
  if (it == cache.end()) it = cache.emplace(entries, snapshotRows(entries)).first;
  return it->second;
}

void BM_BuildDB(benchmark::State& state) {
  const intake::datasetRows& rows = cachedSnapshotRows(state.range(0));
  for (auto _ : state) {
    Res<intake::Snapshot> snap = intake::buildDB(rows);
    if (!snap.ok()) state.SkipWithError(snap.error().msg.c_str());
  }
}

// The floor's table for each dataset the snapshot rows hold.
constexpr std::pair<std::string_view, const char*> kFloorTables[] = {
    {"groups", "groups"}, {"ledgers", "ledgers"}, {"vouchers", "voucher_entries"}};

// A table's columns as the schema declares them: number columns are bound a constant, the rest the
// row's text as it came, so the floor parses nothing.
struct FloorTable {
  // Becomes "INSERT INTO <table> VALUES(?,...,?)", with one placeholder per column.
  std::string insert;
  std::vector<int> types;  // SQLITE_FLOAT, SQLITE_INTEGER or SQLITE_TEXT per column
};

// Any failing call ends the benchmark with an error: a floor that inserts nothing flatters every ratio.
bool failed(benchmark::State& state, sqlite3* db, int rc, int wanted = SQLITE_OK) {
  // wanted defaults to SQLITE_OK. The step check passes SQLITE_DONE instead.
  if (rc == wanted) return false;
  state.SkipWithError((std::string("plain INSERT loop: ") + sqlite3_errmsg(db)).c_str());
  return true;
}

bool floorTable(benchmark::State& state, sqlite3* db, const char* table, FloorTable& out) {
  sqlite3_stmt* stmt = nullptr;
  // Prepared but never stepped. It serves only to read the column count and the declared types.
  if (failed(state, db, sqlite3_prepare_v2(db, ("SELECT * FROM " + std::string(table)).c_str(), -1, &stmt, nullptr))) {
    return false;
  }
  out = {"INSERT INTO " + std::string(table) + " VALUES(", {}};
  for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
    std::string_view type = sqlite3_column_decltype(stmt, c);
    // An exact match on the declared type: REAL and INTEGER get constants, and any other
    // declaration gets text.
    out.types.push_back(type == "REAL" ? SQLITE_FLOAT : type == "INTEGER" ? SQLITE_INTEGER : SQLITE_TEXT);
    out.insert += c ? ",?" : "?";
  }
  out.insert += ")";
  sqlite3_finalize(stmt);
  return true;
}

bool insertAll(benchmark::State& state, sqlite3* db, const intake::Rows& rows, const FloorTable& table) {
  sqlite3_stmt* stmt = nullptr;
  if (failed(state, db, sqlite3_prepare_v2(db, table.insert.c_str(), -1, &stmt, nullptr))) return false;
  const size_t tags = rows.dataset().tags.size();
  bool ok = true;
  // ok ends the loop at the first failure.
  for (size_t i = 0; ok && i < rows.size(); ++i) {
    for (size_t c = 0; c < table.types.size(); ++c) {
      const int col = static_cast<int>(c) + 1;
      // Columns past the dataset's tags get empty text. A default string_view has null data, so ""
      // is bound in its place.
      std::string_view v = c < tags ? rows[i].at(c) : std::string_view();
      int rc = table.types[c] == SQLITE_FLOAT     ? sqlite3_bind_double(stmt, col, 1.5)
               : table.types[c] == SQLITE_INTEGER ? sqlite3_bind_int(stmt, col, 0)
                                                  : sqlite3_bind_text(stmt, col, v.data() ? v.data() : "",
                                                                      static_cast<int>(v.size()), SQLITE_STATIC);
      if (failed(state, db, rc)) ok = false;
    }
    // Reset after each step so the statement can run again for the next row. The && chain skips
    // the reset once a step fails.
    ok = ok && !failed(state, db, sqlite3_step(stmt), SQLITE_DONE) && !failed(state, db, sqlite3_reset(stmt));
  }
  sqlite3_finalize(stmt);
  return ok;
}

// The same rows through one prepared INSERT per row into the snapshot's own schema, one transaction.
void BM_PlainInsertLoop(benchmark::State& state) {
  const intake::datasetRows& rows = cachedSnapshotRows(state.range(0));
  for (auto _ : state) {
    sqlite3* db = nullptr;
    // Opens the database, creates the schema, then begins the transaction. Each failed() check
    // short-circuits the steps after it.
    bool ok = !failed(state, db, sqlite3_open(":memory:", &db)) &&
              !failed(state, db, sqlite3_exec(db, std::string(intake::schemaSql()).c_str(), nullptr, nullptr, nullptr)) &&
              !failed(state, db, sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr));
    // A dataset missing from the rows is skipped rather than counted as a failure.
    for (const auto& [dataset, table] : kFloorTables) {
      FloorTable floor;
      auto it = rows.find(dataset);
      ok = ok && (it == rows.end() || (floorTable(state, db, table, floor) && insertAll(state, db, it->second, floor)));
    }
    ok = ok && !failed(state, db, sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr));
    // Closing the in-memory database discards it, so each iteration starts from an empty schema.
    sqlite3_close(db);
    if (!ok) break;
  }
}

long procStatusKb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    // Lines read like "VmRSS:   12345 kB". stol skips the spaces and stops at " kB". A missing
    // field gives -1.
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field) + 1));
  }
  return -1;
}

// Peak memory of /data's intake and /run's snapshot for one UTF-16LE body,
// the body included, as a multiple of the body's size.
void BM_PeakMemoryUtf16(benchmark::State& state) {
  const size_t mb = state.range(0);
  for (auto _ : state) {
    // Read before the body is built, so the peak below includes the body.
    long before = procStatusKb("VmRSS:");
    std::string b = toUtf16le(vouchersXml(mb / 2 * MB));
    { std::ofstream("/proc/self/clear_refs") << "5"; }  // reset the peak to the current size
    {
      intake::datasetRows rows = streamedRows(b);
      Res<intake::Snapshot> snap = intake::buildDB(rows);
      benchmark::DoNotOptimize(snap.value().db());
    }
    // Both readings are in kB. A delta of 1,000,000 kB over a 400,000,000-byte body shows as 1000
    // MB and 2.5x.
    long peak = procStatusKb("VmHWM:");
    state.counters["peak_MB"] = (peak - before) / 1000.0;
    state.counters["peak_x_body"] = (peak - before) * 1000.0 / static_cast<double>(b.size());
  }
}

// Collects medians so that the ratios are printed from the same run.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Keeps only the median aggregates, keyed by the full run name including its argument suffix.
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.aggregate_name == "median") medians_[r.run_name.str()] = {r.GetAdjustedRealTime(), r.GetAdjustedCPUTime()};
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    // CPU time as well as wall time: on a shared machine the wall clock also
    // measures the neighbours.
    std::printf("\nratios (medians of the same run; seconds as wall / cpu):\n");
    for (const char* size : {"100", "400"}) {
      for (const char* enc : {"0", "1"}) {
        // Must spell the names exactly as registered, for example
        // "BM_BodyToRows/100/0/iterations:1/repeats:3".
        std::string args = std::string("/") + size + "/" + enc + "/iterations:1/repeats:3";
        Times ours = find("BM_BodyToRows" + args), re2 = find("BM_Re2LeafPattern" + args),
              mem = find("BM_MemchrPass" + args);
        // A run that was filtered out reads as -1 and is skipped.
        if (ours.wall > 0 && re2.wall > 0) {
          // Times are in milliseconds because of Unit(kMillisecond); dividing by 1e3 prints
          // seconds.
          std::printf("  body to rows, %s MB %s: %.3f / %.3f; RE2 alone %.3f / %.3f (%.1fx / %.1fx faster); "
                      "memchr %.3f / %.3f\n",
                      size, *enc == '1' ? "UTF-16LE" : "UTF-8", ours.wall / 1e3, ours.cpu / 1e3, re2.wall / 1e3,
                      re2.cpu / 1e3, re2.wall / ours.wall, re2.cpu / ours.cpu, mem.wall / 1e3, mem.cpu / 1e3);
        }
      }
    }
    // These counts must match snapshotArgs, or find() returns nothing and the line is skipped.
    for (const char* n : {"300000", "1200000"}) {
      std::string args = std::string("/") + n + "/iterations:1/repeats:5";
      Times ours = find("BM_BuildDB" + args), plain = find("BM_PlainInsertLoop" + args);
      if (ours.wall > 0 && plain.wall > 0) {
        std::printf("  buildDB %s entries: %.3f / %.3f; plain INSERT loop %.3f / %.3f (%.2fx / %.2fx)\n", n,
                    ours.wall / 1e3, ours.cpu / 1e3, plain.wall / 1e3, plain.cpu / 1e3, ours.wall / plain.wall,
                    ours.cpu / plain.cpu);
      }
    }
  }

 private:
  // -1 marks a name with no recorded median.
  struct Times {
    double wall = -1, cpu = -1;
  };
  Times find(const std::string& name) const {
    auto it = medians_.find(name);
    return it == medians_.end() ? Times{} : it->second;
  }
  std::map<std::string, Times> medians_;
};

void bodyArgs(benchmark::internal::Benchmark* b) {
  for (int mb : {100, 400}) {
    for (int utf16 : {0, 1}) b->Args({mb, utf16});
  }
  // One pass per repetition with three repetitions. Aggregates only, so the reporter receives the
  // median it needs.
  b->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
}

void snapshotArgs(benchmark::internal::Benchmark* b) {
  b->Arg(300'000)->Arg(1'200'000)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);
  b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_BodyToRows)->Apply(bodyArgs);
BENCHMARK(BM_Re2LeafPattern)->Apply(bodyArgs);
BENCHMARK(BM_MemchrPass)->Apply(bodyArgs);
BENCHMARK(BM_BuildDB)->Apply(snapshotArgs);
BENCHMARK(BM_PlainInsertLoop)->Apply(snapshotArgs);
// A single 400 MB UTF-16LE body, made from about 200 MB of text.
BENCHMARK(BM_PeakMemoryUtf16)->Arg(400)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

}  // namespace hisabot::bench

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // The custom reporter prints the usual console output first and adds the ratios in Finalize.
  hisabot::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
}
