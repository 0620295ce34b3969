// Reading the report catalogue: one table row a report, its SQL in files with named placeholders.
#include "planner/report_catalogue.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <set>
#include <string>

#include "base/text.h"
#include "intake/datasets.h"

namespace hisabot::planner {

namespace {

constexpr std::string_view kTable = "reports.tsv";
// Each row splits into this many tab-separated cells: code, menu, place, title, datasets, totals,
// SQL file, fill, flow file, flow datasets, flags, narrowing, side.
constexpr size_t kColumns = 13;
// Deep enough for a part inside a part inside a filled value; a loop of parts ends here.
constexpr int kMaxDepth = 8;

// Empty pieces are kept: "a,,b" gives three parts, text with no separator gives one part, and
// empty text gives one empty part.
std::vector<std::string_view> split(std::string_view text, char sep) {
  std::vector<std::string_view> parts;
  for (size_t start = 0;;) {
    size_t end = text.find(sep, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// A cell of "-" is empty, so that a row's columns stay visible in a plain editor.
std::string_view cell(std::string_view text) {
  text = trimAsciiSpace(text);
  return text == "-" ? std::string_view{} : text;
}

// A blank or "-" cell gives no items; otherwise each item is trimmed, so "vouchers, ledgers" gives
// two names, and a doubled comma gives an empty name.
std::vector<std::string> listOf(std::string_view text) {
  std::vector<std::string> items;
  if (cell(text).empty()) return items;
  for (std::string_view item : split(cell(text), ',')) items.emplace_back(trimAsciiSpace(item));
  return items;
}

// The SQL of a file as one line: its lines trimmed and joined by blanks, "--" comments left out.
std::string joinedLines(std::string_view text) {
  std::string sql;
  for (std::string_view line : split(text, '\n')) {
    line = trimAsciiSpace(line);
    // Only whole lines beginning with "--" are dropped; a comment after SQL on the same line stays
    // in the SQL.
    if (line.empty() || line.starts_with("--")) continue;
    if (!sql.empty()) sql += ' ';
    sql += line;
  }
  return sql;
}

// Holds the catalogue's files by path and records which SQL files the rows read, so read can
// reject any file no row reached once every row is parsed.
class Reader {
 public:
  explicit Reader(CatalogueFiles files) {
    // A path listed twice keeps its first text, as emplace does not replace.
    for (const auto& [path, text] : files) files_.emplace(path, text);
  }

  Res<std::vector<ReadyReport>> read() {
    auto table = files_.find(kTable);
    if (table == files_.end()) return errorf("the report catalogue has no " + std::string(kTable));
    std::vector<ReadyReport> reports;
    std::set<std::string> codes;
    // Blank and commented lines are counted too, so an error names the line as an editor shows it.
    int lineNo = 0;
    for (std::string_view line : split(table->second, '\n')) {
      ++lineNo;
      // A '#' starts a comment only in the first column; an indented '#' line is parsed as a row.
      if (trimAsciiSpace(line).empty() || line.starts_with('#')) continue;
      Res<ReadyReport> report = row(line);
      if (!report.ok()) return wrapErr(std::string(kTable) + " line " + std::to_string(lineNo) + ": ", report.error());
      if (!codes.insert(report.value().ID).second) return errorf("the report code " + report.value().ID + " is listed twice");
      reports.push_back(std::move(report.value()));
    }
    // These checks need every code, so they run only after all rows are read.
    if (Err e = narrowingKnown(reports, codes); !e.ok()) return e;
    if (Err e = oneListOfBothSides(reports); !e.ok()) return e;
    // used_ now holds every file the rows reached, shared parts included; an .sql file that none
    // of them reached is an error.
    for (const auto& [path, text] : files_) {
      if (path.ends_with(".sql") && !used_.count(std::string(path)))
        return errorf("no report reads " + std::string(path));
    }
    return reports;
  }

 private:
  using Fill = std::map<std::string, std::string, std::less<>>;

  Res<ReadyReport> row(std::string_view line) {
    std::vector<std::string_view> c = split(line, '\t');
    if (c.size() != kColumns) {
      return errorf("has " + std::to_string(c.size()) + " columns, not " + std::to_string(kColumns));
    }
    ReadyReport r;
    r.ID = cell(c[0]);
    r.Menu = cell(c[1]);
    r.Title = cell(c[3]);
    r.Need = listOf(c[4]);
    r.Totals = listOf(c[5]);
    r.FlowNeed = listOf(c[9]);
    // The place cell is checked but not stored.
    if (r.ID.empty() || r.Menu.empty() || !isPlace(cell(c[2])))
      return errorf("needs a code, a menu and a place in the menu");
    if (Err e = readSql(c[6], c[7], c[8], r); !e.ok()) return e;
    // FlowNeed is checked as well, even for a row that has no flow file.
    if (Err e = datasetsKnown(r); !e.ok()) return e;
    if (Err e = readFlags(c[10], r); !e.ok()) return e;
    if (Err e = readNarrowing(c[11], r); !e.ok()) return e;
    if (Err e = readSide(c[12], r); !e.ok()) return e;
    return r;
  }

  static bool isPlace(std::string_view text) {
    int place = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), place);
    // The number must fill the cell: "2a" fails, from_chars refuses a leading '+', and "0" parses
    // but fails place >= 1.
    return ec == std::errc{} && end == text.data() + text.size() && place >= 1;
  }

  Err readSql(std::string_view file, std::string_view fillText, std::string_view flowFile, ReadyReport& r) {
    // One fill serves both the report's SQL and its flow SQL, so their placeholders take the same
    // values.
    Res<Fill> fill = fillOf(fillText);
    if (!fill.ok()) return fill.error();
    Res<std::string> sql = reportSql(cell(file), fill.value());
    if (!sql.ok()) return sql.error();
    r.SQL = std::move(sql.value());
    // With no flow file FlowSQL stays empty, which planOf reads as a report with no variant for a
    // named period.
    if (cell(flowFile).empty()) return {};
    Res<std::string> flow = reportSql(cell(flowFile), fill.value());
    if (!flow.ok()) return flow.error();
    r.FlowSQL = std::move(flow.value());
    return {};
  }

  static Err datasetsKnown(const ReadyReport& r) {
    if (r.Need.empty()) return errorf("names no dataset");
    for (const auto* list : {&r.Need, &r.FlowNeed}) {
      for (const std::string& name : *list) {
        if (!intake::findDataset(name))
          return errorf("names the dataset " + name + ", which the bridge does not fetch");
      }
    }
    return {};
  }

  static Err readFlags(std::string_view text, ReadyReport& r) {
    // Each flag name maps to a bool member, set through a pointer to member; doubled blanks give
    // empty pieces that are skipped, and a repeated flag just sets the same field again.
    static constexpr std::pair<std::string_view, bool ReadyReport::*> kFlags[] = {
        {"as-on", &ReadyReport::AsOn},
        {"year-to-date", &ReadyReport::YearToDate},
        {"carries-in", &ReadyReport::CarriesIn}};
    for (std::string_view flag : split(cell(text), ' ')) {
      if (flag.empty()) continue;
      auto known = std::find_if(std::begin(kFlags), std::end(kFlags), [&](const auto& f) { return f.first == flag; });
      if (known == std::end(kFlags)) return errorf("has the unknown flag " + std::string(flag));
      r.*(known->second) = true;
    }
    return {};
  }

  static Err readSide(std::string_view text, ReadyReport& r) {
    static constexpr std::pair<std::string_view, BookSide> kSides[] = {
        {"", BookSide::none}, {"receivable", BookSide::receivable}, {"payable", BookSide::payable}, {"both", BookSide::both}};
    // A blank or "-" cell becomes the empty name, which maps to none.
    auto known = std::find_if(std::begin(kSides), std::end(kSides), [&](const auto& s) { return s.first == cell(text); });
    if (known == std::end(kSides)) return errorf("has the unknown side " + std::string(cell(text)));
    r.Side = known->second;
    return {};
  }

  Err readNarrowing(std::string_view text, ReadyReport& r) {
    Res<Fill> narrowed = fillOf(text);
    if (!narrowed.ok()) return narrowed.error();
    for (const auto& [key, value] : narrowed.value()) {
      if (key != "party" && key != "item" && key != "statement")
        return errorf("is narrowed to the unknown kind " + key);
    }
    auto value = [&](const char* key) {
      auto it = narrowed.value().find(key);
      return it == narrowed.value().end() ? std::string() : it->second;
    };
    r.PartyReport = value("party");
    r.ItemReport = value("item");
    if (value("statement").empty()) return {};
    // The statement SQL gets an empty fill, so its placeholders resolve only to shared parts.
    Res<std::string> sql = reportSql(value("statement"), {});
    if (!sql.ok()) return sql.error();
    r.StatementSQL = std::move(sql.value());
    return {};
  }

  static Err narrowingKnown(const std::vector<ReadyReport>& reports, const std::set<std::string>& codes) {
    for (const ReadyReport& r : reports) {
      for (const std::string* code : {&r.PartyReport, &r.ItemReport}) {
        if (!code->empty() && !codes.count(*code))
          return errorf(r.ID + " is narrowed to " + *code + ", which is no report");
      }
    }
    return {};
  }

  // A command asking for both sides is served by the one list of both; with two, which would be a guess.
  static Err oneListOfBothSides(const std::vector<ReadyReport>& reports) {
    auto both = [](const ReadyReport& r) { return r.Side == BookSide::both; };
    if (std::count_if(reports.begin(), reports.end(), both) > 1) return errorf("more than one report shows both sides");
    return {};
  }

  // "name=value; name=value": what the placeholders of the report's SQL stand for.
  static Res<Fill> fillOf(std::string_view text) {
    Fill fill;
    if (cell(text).empty()) return fill;
    for (std::string_view pair : split(cell(text), ';')) {
      // Splitting at the first '=' lets a value hold '='; a trailing ';' leaves an empty piece
      // with no '=', which is an error; a repeated name keeps its first value.
      size_t eq = pair.find('=');
      if (eq == std::string_view::npos)
        return errorf("fills \"" + std::string(trimAsciiSpace(pair)) + "\" with nothing");
      fill.emplace(trimAsciiSpace(pair.substr(0, eq)), trimAsciiSpace(pair.substr(eq + 1)));
    }
    return fill;
  }

  Res<std::string> reportSql(std::string_view name, const Fill& fill) {
    return sqlFile(std::string(name) + ".sql", fill, 0);
  }

  Res<std::string> sqlFile(const std::string& path, const Fill& fill, int depth) {
    auto file = files_.find(path);
    if (file == files_.end()) return errorf("reads " + path + ", which is not in the catalogue");
    // Recorded before expansion, so parts reached through placeholders count as used as well.
    used_.insert(path);
    return expanded(joinedLines(file->second), fill, depth);
  }

  // Each {name} replaced by its value in `fill`, else by the shared part parts/name.sql.
  Res<std::string> expanded(std::string_view text, const Fill& fill, int depth) {
    // Depth is 0 for a report's file and rises by one for each placeholder level, so a part that
    // holds itself fails when depth reaches 9 rather than recursing without end.
    if (depth > kMaxDepth) return errorf("the placeholders nest too deep; a part may hold itself");
    std::string out;
    for (size_t at = 0;;) {
      size_t open = text.find('{', at);
      // A length of npos copies the rest of the text, and the loop ends there.
      out += text.substr(at, open == std::string_view::npos ? open : open - at);
      if (open == std::string_view::npos) return out;
      // The first '}' closes the placeholder, so names cannot nest; the error quotes at most 40
      // characters from the '{'.
      size_t close = text.find('}', open);
      if (close == std::string_view::npos)
        return errorf("an unclosed placeholder in " + std::string(text.substr(open, 40)));
      std::string_view name = text.substr(open + 1, close - open - 1);
      auto value = fill.find(name);
      // A filled value is expanded again, so it may hold placeholders of its own; a name with no
      // fill reads parts/name.sql, so {x} becomes the expanded contents of parts/x.sql.
      Res<std::string> part = value != fill.end() ? expanded(value->second, fill, depth + 1)
                                                  : sqlFile("parts/" + std::string(name) + ".sql", fill, depth + 1);
      // Each level adds its name to the error, so a nested failure reads as "{a}: {b}: ...".
      if (!part.ok()) return wrapErr("{" + std::string(name) + "}: ", part.error());
      out += part.value();
      at = close + 1;
    }
  }

  // The std::less<> comparator lets find take a string_view such as kTable without building a
  // string.
  std::map<std::string, std::string_view, std::less<>> files_;
  std::set<std::string> used_;
};

}  // namespace

// Each call builds a new Reader, so used_ starts empty for each catalogue read.
Res<std::vector<ReadyReport>> readReportCatalogue(CatalogueFiles files) { return Reader(files).read(); }

}  // namespace hisabot::planner
