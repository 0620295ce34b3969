// Attacks and faults that once got through: cut bodies answered OK, one command's data
// becoming another's, and the limits on what one request may cost.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "base/json_util.h"
#include "grid/query.h"
#include "intake/snapshot.h"
#include "planner/fake_provider.h"
#include "runtime/config.h"
#include "testing/testutil.h"
#include "tests/faults/live_bridge.h"

namespace hisabot::faults {

namespace {

using ::testing::HasSubstr;

const std::string kDebtorsCommand = "<ENVELOPE><CMD>sundry debtors ka outstanding dikhao</CMD><TODAY>20250215</TODAY></ENVELOPE>";

std::string debtorRows(int count) {
  std::string body = "<GRP><GNAME>Sundry Debtors</GNAME><GPARENT>Primary</GPARENT></GRP>";
  for (int i = 0; i < count; ++i) {
    body += "<LED><LNAME>Party " + std::to_string(i) +
            "</LNAME><LPARENT>Sundry Debtors</LPARENT><LCLOSE>1000</LCLOSE><LCLOSEDC>Dr</LCLOSEDC></LED>";
  }
  return body;
}

class Hardening : public ::testing::Test {
 protected:
  std::string post(const std::string& path, const std::string& body = "") {
    Res<HttpReply> reply = bridge.send("POST", path, body);
    EXPECT_TRUE(reply.ok()) << reply.error().msg;
    return reply.ok() ? reply.value().body : "";
  }

  TempAppDir dir;
  runtime::Services services{{.appDir = dir.path()}};
  LiveBridge bridge{services};
};

}  // namespace

TEST_F(Hardening, ABodyCutAfterAWholeRowIsRefusedNotShownAsComplete) {
  const std::string whole = "<ENVELOPE>" + debtorRows(45) + "</ENVELOPE>";
  const std::string cutAfterRow = whole.substr(0, whole.rfind("<LED>"));
  for (const std::string& cut : {cutAfterRow, cutAfterRow + "<![CDATA[ never closed", cutAfterRow + "<LED"}) {
    post("/plan", kDebtorsCommand);
    std::string reply = post("/data", cut);
    EXPECT_EQ(xmlField(reply, "STATUS"), "ERR") << cut.substr(cut.size() - 30);
    EXPECT_EQ(xmlField(reply, "MSG"),
              "The groups, ledgers data from Tally stopped before its end. Please choose a shorter period and try again.");
    std::string run = post("/run");
    EXPECT_EQ(xmlField(run, "STATUS"), "ERR");
    EXPECT_EQ(xmlField(run, "MSG"), xmlField(reply, "MSG"));
  }
  post("/plan", kDebtorsCommand);
  EXPECT_EQ(xmlField(post("/data", whole), "STATUS"), "OK");
  EXPECT_EQ(xmlField(post("/run"), "ROWCOUNT"), "46");  // 45 ledgers and their Total
}

// Two Tally windows, or a retry while the first command runs: 500 flows, each sending the number
// its /plan gave. A run answers with its own command's report or says another command started.
TEST_F(Hardening, OverlappingCommandsNeverGetEachOthersReport) {
  struct Flow {
    std::string command, title, rows, rowCount;
  };
  const Flow flows[] = {
      {"sundry debtors ka outstanding dikhao", "Debtors Outstanding", debtorRows(3), "4"},  // and their Total
      {"creditors", "Creditors Outstanding",
       "<GRP><GNAME>Sundry Creditors</GNAME><GPARENT>Primary</GPARENT></GRP><LED><LNAME>Supplier</LNAME>"
       "<LPARENT>Sundry Creditors</LPARENT><LCLOSE>500</LCLOSE><LCLOSEDC>Cr</LCLOSEDC></LED>",
       "1"},
  };
  std::atomic<int> own{0}, refused{0}, wrong{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < 10; ++c) {
    clients.emplace_back([&, c] {
      const Flow& flow = flows[c % 2];
      for (int i = 0; i < 50; ++i) {
        std::string plan = post("/plan", "<ENVELOPE><CMD>" + flow.command + "</CMD><TODAY>20250215</TODAY></ENVELOPE>");
        const std::string ofPlan = "?plan=" + xmlField(plan, "PLANNO");
        post("/data" + ofPlan, "<ENVELOPE>" + flow.rows + "</ENVELOPE>");
        std::string run = post("/run" + ofPlan);
        if (xmlField(run, "STATUS") == "OK" && xmlField(run, "TITLE").rfind(flow.title, 0) == 0 &&
            xmlField(run, "ROWCOUNT") == flow.rowCount) {
          ++own;
        } else if (xmlField(run, "MSG") == "Another command started; please run this one again." ||
                   xmlField(plan, "MSG") == "Another command started; please run this one again.") {
          ++refused;
        } else {
          ++wrong;
        }
      }
    });
  }
  for (auto& t : clients) t.join();
  EXPECT_EQ(wrong.load(), 0) << own.load() << " own, " << refused.load() << " refused";
}

// A sort over endless blobs once wrote gigabytes of temporary files before the deadline struck;
// it now stays in memory, where the heap limit stops it.
TEST(QueryLimits, SortsStayInMemoryUnderTheHeapLimit) {
  auto snap = intake::buildDB(intake::datasetRows{});
  ASSERT_TRUE(snap.ok()) << snap.error().msg;
  const char* sort =
      "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c LIMIT 20000) "
      "SELECT count(*) FROM (SELECT x FROM c ORDER BY randomblob(1000) || x)";
  sqlite3_hard_heap_limit64(sqlite3_memory_used() + (8 << 20));
  auto sorted = grid::runSQL(snap.value().db(), sort, "", 10);
  sqlite3_hard_heap_limit64(0);
  EXPECT_EQ(sorted.error().msg, "out of memory");
  auto unbounded = grid::runSQL(snap.value().db(), sort, "", 10);
  ASSERT_TRUE(unbounded.ok()) << unbounded.error().msg;
  EXPECT_EQ(unbounded.value().rows[0][0], grid::Value(int64_t{20000}));
}

// The AI's repair of a failed query shares the query's 30 seconds; it once made /run wait 55.
TEST_F(Hardening, TheRepairCallSharesTheQuerysTime) {
  planner::FakeProvider provider;
  services.config().update([&](runtime::Config& c) {
    c.Provider = "custom";
    c.CustomURL = provider.origin();
    c.Models["custom"] = "m";
  });
  provider.on("POST", "/chat/completions",
              {200, planner::FakeProvider::chatReply(R"({"need":["ledgers"],"sql":"SELECT amount FROM nowhere"})")});
  post("/plan", "<ENVELOPE><CMD>kuch bhi batao</CMD><TODAY>20250215</TODAY></ENVELOPE>");
  provider.on("POST", "/chat/completions",
              {200, planner::FakeProvider::chatReply(R"({"sql":"SELECT 1"})"), std::chrono::seconds(45)});
  const auto start = std::chrono::steady_clock::now();
  std::string run = post("/run");
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(xmlField(run, "MSG"),
            "The AI's query could not run, and no ready-made report fits this command. Please say it in other words.");
  EXPECT_LT(took, grid::kQueryTimeLimit + std::chrono::seconds(5));
  EXPECT_EQ(provider.count("POST", "/chat/completions"), 2);
}

TEST_F(Hardening, SettingsChangeOnlyByPostAndThePageCannotBeFramed) {
  for (const char* method : {"OPTIONS", "PUT", "PATCH", "DELETE", "GET"}) {
    Res<HttpReply> reply = bridge.send(method, "/api/save?provider=groq&key=gsk_x", "{\"provider\":\"groq\"}");
    ASSERT_TRUE(reply.ok()) << method;
    EXPECT_EQ(reply.value().status, 405) << method;
  }
  EXPECT_EQ(services.config().get().Provider, "builtin");

  httplib::Client client("127.0.0.1", bridge.port());
  auto page = client.Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->get_header_value("X-Frame-Options"), "DENY");
  EXPECT_EQ(page->get_header_value("Content-Security-Policy"), "frame-ancestors 'none'");
}

// 611 KB of gzip once became 2 GB on /plan; Tally never compresses what it sends.
TEST_F(Hardening, CompressedBodiesAreRefused) {
  httplib::Client client("127.0.0.1", bridge.port());
  httplib::Headers gzip = {{"Content-Encoding", "gzip"}};
  for (const char* path : {"/plan", "/data", "/api/save"}) {
    auto reply = client.Post(path, gzip, std::string("\x1f\x8b\x08\x00", 4), "text/xml");
    ASSERT_TRUE(reply) << path;
    EXPECT_EQ(reply->status, 415) << path;
  }
  auto plain = client.Post("/plan", {{"Content-Encoding", "identity"}}, kDebtorsCommand, "text/xml");
  ASSERT_TRUE(plain);
  EXPECT_EQ(xmlField(plain->body, "STATUS"), "OK");
}

// A 4.3 MB command once took 42 s in /plan; far past what the add-on's box holds, it is refused.
TEST_F(Hardening, ACommandLongerThanTheAddOnsBoxIsRefusedAtOnce) {
  const std::string refused = "The command is too long. Please shorten it to at most 250 characters.";
  for (size_t bytes : {size_t{4001}, size_t{70000}, size_t{4300000}}) {
    std::string plan = post("/plan", "<ENVELOPE><CMD>" + std::string(bytes, 'a') + "</CMD></ENVELOPE>");
    EXPECT_EQ(xmlField(plan, "STATUS"), "ERR") << bytes;
    EXPECT_EQ(xmlField(plan, "MSG"), refused) << bytes;
  }
  std::string longest = post("/plan", "<ENVELOPE><CMD>sales " + std::string(3994, 'a') + "</CMD></ENVELOPE>");
  EXPECT_EQ(xmlField(longest, "STATUS"), "OK");
}

// A settings form takes a few hundred bytes; a larger body is held only up to its endpoint's own
// limit, never whole: what lies past the limit does not reach the handler.
TEST_F(Hardening, AHeldBodyStopsAtItsEndpointsLimit) {
  const std::string padding(4 << 20, ' ');
  std::string setKey = post("/setkey", "<ENVELOPE>" + padding + "<PROV>Groq</PROV><KEY>gsk_far_down</KEY></ENVELOPE>");
  EXPECT_EQ(xmlField(setKey, "MSG"), "The provider name did not reach the bridge (received 65536 bytes; tags: none).");
  EXPECT_EQ(services.config().get().Provider, "builtin");

  std::string save = post("/api/save", R"({"provider":"groq","model":")" + padding + R"("})");
  EXPECT_EQ(parseJson(save)["ok"], false) << save.substr(0, 200);
  EXPECT_EQ(services.config().get().Provider, "builtin");
}

}  // namespace hisabot::faults
