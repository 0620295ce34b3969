// End to end through the add-on run by the stand-in: report cells against figures worked out from the model,
// and the AI Settings exchange.
#include <algorithm>
#include <map>
#include <set>
#include <nlohmann/json.hpp>

#include "addon/addon.h"
#include "base/json_util.h"
#include "planner/fake_provider.h"
#include "platform/platform.h"
#include "tests/e2e/e2e_fixture.h"
#include "tools/company/figures.h"
#include "tools/standin/host_readings.h"

namespace hisabot::e2e {

namespace {

// The first `columns` cells of every row on the screen.
grid::Cells shown(const standin::ResultScreen& s, size_t columns) {
  grid::Cells out;
  for (const auto& row : s.rows) out.emplace_back(row.begin(), row.begin() + static_cast<long>(columns));
  return out;
}

const std::vector<std::string> kRegisterColumns{"Date", "Vch No", "Party", "GSTIN", "Taxable",
                                                "CGST",  "SGST",   "IGST",  "Cess",  "Total"};

// The model's cells of the columns the screen shows: a grid wider than the screen leaves number
// columns out and names them in the message line.
grid::Cells ofShownColumns(const grid::Cells& cells, const std::vector<std::string>& columns,
                           const standin::ResultScreen& s) {
  if (columns.empty()) return cells;
  grid::Cells out(cells.size());
  for (int c = 0; c < s.cols; ++c) {
    auto at = std::find(columns.begin(), columns.end(), s.headings[static_cast<size_t>(c)]);
    EXPECT_NE(at, columns.end()) << s.headings[static_cast<size_t>(c)];
    if (at == columns.end()) continue;
    for (size_t r = 0; r < cells.size(); ++r) out[r].push_back(cells[r][static_cast<size_t>(at - columns.begin())]);
  }
  if (static_cast<size_t>(s.cols) < columns.size()) {
    EXPECT_NE(s.message.find("Left out for lack of room on the screen: "), std::string::npos) << s.message;
  }
  return out;
}

// The model's cells and the Total row the report ends with: the sums of the amount columns `summed`
// and of the count columns `counted`.
grid::Cells withTotal(grid::Cells cells, std::initializer_list<size_t> summed,
                      std::initializer_list<size_t> counted = {}) {
  grid::CellRow total(cells.at(0).size());
  total[0] = "Total";
  for (size_t column : summed) {
    company::Paise sum = 0;
    for (const auto& row : cells) sum += paiseOf(row[column]);
    total[column] = company::money(sum);
  }
  for (size_t column : counted) {
    long count = 0;
    for (const auto& row : cells) count += std::stol(row[column]);
    total[column] = std::to_string(count);
  }
  cells.push_back(total);
  return cells;
}

// Each report's cells against the model's figures, on one Tally.
void figuresMatch(std::unique_ptr<standin::TallySide> t, const char* today) {
  const company::Company& c = company::sampleCompany();
  struct Case {
    const char* code;
    grid::Cells expected;
    std::vector<std::string> columns{};  // of `expected`, when the screen may leave some out
  };
  const Case cases[] = {
      {"gst_sales", withTotal(company::gstRegisterCells(c, "Sales"), {4, 5, 6, 7, 8, 9}), kRegisterColumns},
      {"gst_purchase", withTotal(company::gstRegisterCells(c, "Purchase"), {4, 5, 6, 7, 8, 9}), kRegisterColumns},
      {"daybook", withTotal(company::daybookCells(c), {4, 5})},
      {"debtors", withTotal(company::debtorsCells(c), {2})},
      {"stock", withTotal(company::stockCells(c), {5})},
      {"sales_item", withTotal(company::salesItemCells(c), {3})},
      {"bills_recv", withTotal(company::billsReceivableCells(c, today), {4})},
      {"sales_month", withTotal(company::monthWiseCells(c, "Sales"), {2, 3, 4}, {1})},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.code);
    auto s = t->runReady(k.code);
    ASSERT_TRUE(s.ok()) << s.error().msg;
    ASSERT_FALSE(k.expected.empty());
    grid::Cells expected = ofShownColumns(k.expected, k.columns, s.value());
    grid::Cells got = shown(s.value(), expected[0].size());
    if (std::string(k.code) == "bills_recv") {  // bills due on one day: any order
      std::sort(got.begin(), got.end());
      std::sort(expected.begin(), expected.end());
    }
    EXPECT_EQ(got, expected);
  }

  // A sale on the user-made type "Tax Invoice" is in the sales register with its GSTIN.
  auto sales = t->runReady("gst_sales");
  ASSERT_TRUE(sales.ok());
  size_t taxInvoices = 0;
  for (const auto& row : sales.value().rows) taxInvoices += row[1].rfind("TI/", 0) == 0 && !row[3].empty();
  EXPECT_GT(taxInvoices, 10u);
}

// The figures hold under the usual reading of each doubtful point of the host and under the other one.
TEST_F(EndToEnd, ReportCellsMatchTheModelsFigures) {
  ASSERT_NO_FATAL_FAILURE(startBridge());
  std::vector<std::string> readings = standin::otherReadings();
  readings.insert(readings.begin(), "");
  for (const auto& reading : readings) {
    SCOPED_TRACE(reading.empty() ? "usual readings" : reading);
    // Every reading exports afresh: data kept from another reading would hide what this one sends.
    standin::TallyOptions options{.addon = standin::addonWithoutMarks()};
    if (!reading.empty()) {
      ASSERT_TRUE(standin::setReading(options.host, reading).ok());
    }
    ASSERT_NO_FATAL_FAILURE(figuresMatch(tally(options), kToday));
  }
  EXPECT_EQ(log().find("outside the plan's period"), std::string::npos) << "the add-on sent vouchers outside the plan's period";

  // An add-on without its own date filter, on a host that ignores the period: the bridge keeps the figures
  // and says what it dropped.
  std::string addon = standin::addonWithoutMarks();
  addon.replace(addon.find(", AIB VchInPlan"), 15, "");
  standin::TallyOptions unfiltered{.addon = addon};
  ASSERT_TRUE(standin::setReading(unfiltered.host, "voucher-period=ignored").ok());
  ASSERT_NO_FATAL_FAILURE(figuresMatch(tally(unfiltered), kToday));
  EXPECT_NE(log().find("! dropped 4 voucher rows outside the plan's period 2024-04-01..2025-03-31"), std::string::npos) << log();
}

// Three periods of Tally: the trial balance lists the opening stock and tallies, and the balance sheet
// carries the profit of the Profit & Loss A/c and balances.
TEST_F(EndToEnd, FinalAccountsTallyInEveryPeriod) {
  ASSERT_NO_FATAL_FAILURE(startBridge());
  const std::string openingStock = company::money(company::finalAccounts(company::sampleCompany()).openingStock);
  const std::pair<const char*, const char*> periods[] = {
      {"2024-04-01", "2024-06-30"}, {"2024-10-01", "2024-12-31"}, {"2024-04-01", "2025-03-31"}};
  for (const auto& [from, to] : periods) {
    SCOPED_TRACE(std::string(from) + " to " + to);
    auto t = tally({.from = from, .to = to});
    auto tb = t->runReady("ledgers");
    ASSERT_TRUE(tb.ok()) << tb.error().msg;
    SCOPED_TRACE(standin::drawScreen(tb.value()));
    const auto& rows = tb.value().rows;
    ASSERT_GE(rows.size(), 3u);
    EXPECT_EQ(rows.back()[0], "Total");
    EXPECT_EQ(rows.back()[2], rows.back()[3]);
    company::Paise debit = 0, credit = 0;
    for (size_t i = 0; i + 1 < rows.size(); ++i) {
      debit += paiseOf(rows[i][2]);
      credit += paiseOf(rows[i][3]);
      EXPECT_NE(rows[i][0], "Diff. in opening balances");
    }
    EXPECT_EQ(debit, credit);
    auto stock = std::find_if(rows.begin(), rows.end(), [](const auto& row) { return row[0] == "Opening Stock"; });
    ASSERT_NE(stock, rows.end());
    EXPECT_EQ((*stock)[2], openingStock);

    auto pl = t->runReady("pl");
    auto bs = t->runReady("bs");
    ASSERT_TRUE(pl.ok() && bs.ok());
    SCOPED_TRACE(standin::drawScreen(pl.value()) + standin::drawScreen(bs.value()));
    company::FinalAccounts model = company::finalAccounts(company::sampleCompany(), to);
    EXPECT_EQ(company::sideAmount(pl.value().rows, "Closing Stock"), company::money(model.closingStock));
    std::string profit = company::sideAmount(pl.value().rows, "Net Profit");
    EXPECT_EQ(profit.empty() ? "-" + company::sideAmount(pl.value().rows, "Net Loss") : profit,
              company::money(model.netProfit));
    EXPECT_EQ(company::sideAmount(bs.value().rows, profit.empty() ? "Loss for the Period" : "Profit for the Period"),
              profit.empty() ? company::sideAmount(pl.value().rows, "Net Loss") : profit);
    EXPECT_EQ(bs.value().rows.back()[0], "Total");
    EXPECT_EQ(bs.value().rows.back()[1], bs.value().rows.back()[3]);
  }
}

// The rows of a screen above its Total row.
std::vector<std::vector<std::string>> bodyRows(const standin::ResultScreen& s) {
  auto rows = s.rows;
  if (!rows.empty() && rows.back()[0] == "Total") rows.pop_back();
  return rows;
}

// Per party, the amounts of one column of a screen.
std::map<std::string, company::Paise> perParty(const standin::ResultScreen& s, size_t column) {
  std::map<std::string, company::Paise> out;
  for (const auto& row : bodyRows(s)) out[row[0]] += paiseOf(row[column]);
  return out;
}

// Balances and bills as on a named day agree with each other and with the model, and bills age from that day.
TEST_F(EndToEnd, AsOnADayDebtorsBillsAndAgeingAgree) {
  ASSERT_NO_FATAL_FAILURE(startBridge());
  auto t = tally();
  const company::Company& c = company::sampleCompany();
  struct Day {
    const char* said;
    const char* day;
    const char* title;  // the host's date style
  };
  for (const auto& [said, day, title] : {Day{"30.6.2024", "2024-06-30", "[as on 30-Jun-2024]"},
                                         Day{"30.9.2024", "2024-09-30", "[as on 30-Sep-2024]"},
                                         Day{"31.12.2024", "2024-12-31", "[as on 31-Dec-2024]"}}) {
    SCOPED_TRACE(said);
    auto debtors = t->ask(std::string("debtors as on ") + said);
    auto bills = t->ask(std::string("pending bills receivable as on ") + said);
    auto ageing = t->ask(std::string("ageing as on ") + said);
    ASSERT_TRUE(debtors.ok() && bills.ok() && ageing.ok());
    for (const auto* screen : {&debtors.value(), &bills.value(), &ageing.value()}) {
      EXPECT_NE(screen->title.find(title), std::string::npos) << screen->title;
    }
    ASSERT_EQ(bills.value().headings[6], "Due In");
    std::map<std::string, company::Paise> owing;
    for (const auto& [name, amount] : c.closings(day)) {
      if (amount > 0 && c.within(c.ledger(name)->parent, "Sundry Debtors")) owing[name] = amount;
    }
    EXPECT_EQ(perParty(debtors.value(), 2), owing);
    EXPECT_EQ(perParty(bills.value(), 4), owing);
    EXPECT_EQ(perParty(ageing.value(), 1), owing);
    grid::Cells shown;
    for (const auto& row : bodyRows(bills.value())) shown.emplace_back(row.begin(), row.begin() + 7);
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, company::billsReceivableCells(c, day, day));
    for (const auto& row : ageing.value().rows) {
      company::Paise buckets = 0;
      for (size_t col = 2; col <= 6; ++col) buckets += paiseOf(row[col]);
      EXPECT_EQ(buckets, paiseOf(row[1])) << row[0];
    }
  }

  // Stock as on a day is the model's replay of its inventory lines up to that day.
  auto stock = t->ask("stock as on 30.9.2024");
  ASSERT_TRUE(stock.ok());
  std::map<std::string, std::pair<company::Paise, company::Paise>> want, got;
  for (const auto& s : c.stockThrough("2024-09-30")) {
    if (s.qty || s.value) want[s.item] = {s.qty * 100, s.value};
  }
  for (const auto& row : bodyRows(stock.value())) got[row[0]] = {paiseOf(row[2]), paiseOf(row[5])};
  EXPECT_EQ(got, want);
}

// GSTR-3B for a quarter starting mid-year opens with the credit the year's earlier months carried out, and
// shows only the quarter; a period report keeps its range in the title.
TEST_F(EndToEnd, ThreeBForALaterPeriodCarriesTheEarlierCreditIn) {
  ASSERT_NO_FATAL_FAILURE(startBridge());
  auto t = tally();
  auto year = t->runReady("gst_3b");
  auto quarter = t->ask("gstr 3b 1.10.2024 se 31.12.2024 tak");
  ASSERT_TRUE(year.ok() && quarter.ok());
  SCOPED_TRACE(standin::drawScreen(quarter.value()));
  EXPECT_NE(quarter.value().title.find("[1-Oct-2024 to 31-Dec-2024]"), std::string::npos) << quarter.value().title;
  auto row = [](const standin::ResultScreen& s, const std::string& month, const std::string& item) {
    for (const auto& r : s.rows) {
      if (r[0] == month && r[1] == item) return r;
    }
    return std::vector<std::string>{};
  };
  std::set<std::string> months;
  for (const auto& r : quarter.value().rows) months.insert(r[0]);
  EXPECT_EQ(months, (std::set<std::string>{"Oct-2024", "Nov-2024", "Dec-2024"}));
  auto carriedIn = row(quarter.value(), "Oct-2024", "Credit brought forward");
  ASSERT_FALSE(carriedIn.empty());
  EXPECT_EQ(carriedIn, row(year.value(), "Oct-2024", "Credit brought forward"));
  company::Paise credit = 0;
  for (size_t col = 3; col < carriedIn.size(); ++col) credit += paiseOf(carriedIn[col]);
  EXPECT_GT(credit, 0) << "September carries credit into October";
}

// Only bills past their due date are overdue, with their days; the rest say when they fall due.
TEST_F(EndToEnd, OverdueBillsAreOnlyThoseOverdue) {
  ASSERT_NO_FATAL_FAILURE(startBridge());
  auto t = tally();
  auto overdue = t->runReady("bills_overdue");
  auto all = t->runReady("bills_all");
  ASSERT_TRUE(overdue.ok() && all.ok());
  ASSERT_FALSE(overdue.value().rows.empty());
  // A column empty in every row is left out, so each is found by its heading.
  const size_t days = columnOf(overdue.value(), "Overdue Days");
  for (const auto& row : bodyRows(overdue.value())) EXPECT_GT(std::stoi(row[days]), 0) << row[1];
  const size_t allDays = columnOf(all.value(), "Overdue Days"), dueIn = columnOf(all.value(), "Due In");
  size_t notDue = 0, late = 0;
  for (const auto& row : bodyRows(all.value())) {
    EXPECT_NE(row[allDays].empty(), row[dueIn].empty()) << row[1] << ": overdue or due in, never both";
    EXPECT_EQ(row[allDays].find('-'), std::string::npos) << row[1];
    EXPECT_EQ(row[dueIn].find('-'), std::string::npos) << row[1];
    (row[allDays].empty() ? notDue : late)++;
  }
  EXPECT_EQ(late, bodyRows(overdue.value()).size());
  EXPECT_GT(notDue, 0u);
}

TEST_F(EndToEnd, AISettingsPlayTheirExchangeWithTheBridge) {
  ASSERT_NO_FATAL_FAILURE(startBridge());
  auto t = tally();
  auto boxes = t->settings({{"AIB SetProv", true, {{"vAIProv", "Ready-made reports only"}}}});
  ASSERT_TRUE(boxes.ok()) << boxes.error().msg;
  ASSERT_EQ(boxes.value().size(), 1u);
  EXPECT_EQ(boxes.value()[0].title, "AI Settings");
  EXPECT_NE(boxes.value()[0].text.find("     Hisabot - AI Assistant for TallyPrime"), std::string::npos) << boxes.value()[0].text;
  ASSERT_EQ(t->exchanged().size(), 1u);
  EXPECT_NE(t->exchanged()[0].url.find("/setkey?p=Ready-made%20reports%20only"), std::string::npos);
  EXPECT_NE(log().find("> Settings: provider=builtin"), std::string::npos) << log();

  // Esc on the first screen shows nothing and calls nothing; a choice outside the list is refused.
  auto esc = t->settings({{"AIB SetProv", false, {}}});
  ASSERT_TRUE(esc.ok());
  EXPECT_TRUE(esc.value().empty());
  EXPECT_TRUE(t->exchanged().empty());
  EXPECT_FALSE(t->settings({{"AIB SetProv", true, {{"vAIProv", "Skynet"}}}}).ok());
}

// A provider whose key check passes: Ollama's fixed address on this machine, served by the fake. The add-on's
// list gains its label; every screen and exchange after that is the add-on's own.
TEST_F(EndToEnd, AISettingsSaveTheKeyListTheModelsAndKeepTheChosenOne) {
  planner::FakeProvider ollama(11434);
  ASSERT_TRUE(ollama.listening()) << "port 11434 is taken; run the end-to-end tests in their own network namespace";
  ollama.on("GET", "/v1/models", {200, planner::FakeProvider::modelList({"qwen2.5:7b", "llama3.2"})});
  ojson plan = {{"need", {"groups"}}, {"sql", "SELECT name FROM groups"}, {"title", "Groups"}};
  ollama.on("POST", "/v1/chat/completions", {200, planner::FakeProvider::chatReply(plan.dump())});
  ASSERT_NO_FATAL_FAILURE(startBridge());
  std::string addon(addon::addonText());
  const std::string last = "\"OpenAI\", ";
  addon.insert(addon.find(last) + last.size(), "\"Ollama\", ");
  auto t = tally({.addon = addon});
  auto savedModel = [this] { return parseJson(platform::readFile(dir_.file("config.json")).value())["models"]["ollama"]; };

  auto boxes = t->settings({{"AIB SetProv", true, {{"vAIProv", "Ollama"}}},
                            {"AIB SetKey", true, {{"vAIKey", "local-key"}}},
                            {"AIB SetModel", true, {{"vAIModel", "llama3.2"}}}});
  ASSERT_TRUE(boxes.ok()) << boxes.error().msg;
  ASSERT_EQ(boxes.value().size(), 1u);
  EXPECT_NE(boxes.value()[0].text.find("Connected!  AI: Ollama"), std::string::npos) << boxes.value()[0].text;
  EXPECT_NE(boxes.value()[0].text.find("Model: llama3.2"), std::string::npos) << boxes.value()[0].text;
  std::vector<std::string> paths;
  for (const auto& e : t->exchanged()) paths.push_back(e.url.substr(e.url.find("8765/") + 4, 9));
  EXPECT_EQ(paths, (std::vector<std::string>{"/setkey?p", "/models", "/setmodel"}));
  EXPECT_EQ(savedModel(), "llama3.2");
  ASSERT_GT(ollama.count("GET", "/v1/models"), 0);
  EXPECT_EQ(ollama.requests()[0].header("authorization"), "Bearer local-key");
  const auto chats = ollama.count("POST", "/v1/chat/completions");
  EXPECT_EQ(chats, 1) << "the chosen model is tried once";

  // A model the list does not offer is refused on the screen: nothing reaches /setmodel, the choice stays.
  auto outside = t->settings({{"AIB SetProv", true, {{"vAIProv", "Ollama"}}},
                              {"AIB SetKey", true, {}},
                              {"AIB SetModel", true, {{"vAIModel", "gpt-banana"}}}});
  ASSERT_FALSE(outside.ok());
  EXPECT_NE(outside.error().msg.find("\"gpt-banana\" is not in the table AIB ModelList"), std::string::npos) << outside.error().msg;
  EXPECT_EQ(t->exchanged().back().url.find("/setmodel"), std::string::npos);
  EXPECT_EQ(savedModel(), "llama3.2");
  EXPECT_EQ(ollama.count("POST", "/v1/chat/completions"), chats);
}

}  // namespace

}  // namespace hisabot::e2e
