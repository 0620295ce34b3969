// A port held by another program and a snapshot that cannot be built: the
// specified log line or reply, and whoever serves goes on serving.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>

#include "base/json_util.h"
#include "bridge/bridge.h"
#include "platform/platform.h"
#include "runtime/services.h"
#include "testing/testutil.h"
#include "tests/faults/live_bridge.h"

namespace hisabot::faults {

using ::testing::HasSubstr;
using ::testing::Not;

// A second bridge on the fixed port stands in as the other program; LiveBridge returns without
// starting a thread when bind fails, so holder may be unbound if something outside the test holds
// the port.
TEST(PortFaults, BridgeStopsWithTheBindErrorWhileTheHolderServesOn) {
  TempAppDir holderDir, dir;
  // Another program on the bridge's port; when one is there already, it serves as well.
  runtime::Services holderServices{{.appDir = holderDir.path()}};
  LiveBridge holder(holderServices, bridge::kBridgePort);
  // The log already holds a line; after the failed start it must still begin with it, so the stop
  // message is appended, not written over it.
  ASSERT_TRUE(platform::writeFile(dir.file("log.txt"), "the running bridge's line\n").ok());

  runtime::Services services{{.appDir = dir.path()}};
  EXPECT_NE(bridge::runBridge(services, bridge::bridgeRoutes(services)), 0);  // returns at once: the port is taken

  // rfind with position 0 matches only at the start, so the check below tests that the log begins
  // with the old line.
  std::string log = platform::readFile(dir.file("log.txt")).value();
  EXPECT_EQ(log.rfind("the running bridge's line\n", 0), 0u) << log;
  EXPECT_THAT(log, Not(HasSubstr("bridge started")));
  EXPECT_THAT(log, HasSubstr(" server stopped: port 8765 is in use by another program\n"));
  // The holder is queried only if it bound the port itself.
  if (holder.bound()) {
    Res<HttpReply> rows = holder.send("GET", "/rows");
    ASSERT_TRUE(rows.ok()) << rows.error().msg;
    EXPECT_EQ(rows.value().status, 200);
  }
}

namespace {

// With 1500 ledgers the snapshot needs more memory than the small SQLite heap limit set below
// allows.
std::string manyDebtors(int count) {
  std::string body = "<ENVELOPE><GRP><GNAME>Sundry Debtors</GNAME><GPARENT>Primary</GPARENT></GRP>";
  for (int i = 0; i < count; ++i) {
    body += "<LED><LNAME>Party " + std::to_string(i) +
            "</LNAME><LPARENT>Sundry Debtors</LPARENT><LCLOSE>1000</LCLOSE><LCLOSEDC>Dr</LCLOSEDC></LED>";
  }
  return body + "</ENVELOPE>";
}

}  // namespace

TEST(SnapshotFaults, RunReportsALoadFailureAndTheNextRunWorks) {
  TempAppDir dir;
  runtime::Services services{{.appDir = dir.path()}};
  LiveBridge bridge(services);
  // bridge.send adds the last plan number to /data and /run, so these calls need no query string.
  auto post = [&](const std::string& path, const std::string& body = "") {
    Res<HttpReply> reply = bridge.send("POST", path, body);
    EXPECT_TRUE(reply.ok()) << reply.error().msg;
    return reply.value().body;
  };
  post("/plan", "<ENVELOPE><CMD>sundry debtors ka outstanding dikhao</CMD><TODAY>20250215</TODAY></ENVELOPE>");
  post("/data", manyDebtors(1500));

  // SQLite runs out of memory while the snapshot is made.
  sqlite3_hard_heap_limit64(sqlite3_memory_used() + 32 * 1024);
  // The limit is current SQLite use plus 32 KiB, too little for 1500 ledgers.
  std::string failed = post("/run");
  // Zero lifts the limit again before any assertion, so a failed check cannot leave SQLite starved
  // for the rest of the test.
  sqlite3_hard_heap_limit64(0);
  EXPECT_EQ(xmlField(failed, "STATUS"), "ERR");
  EXPECT_EQ(xmlField(failed, "MSG"), "Could not load the data: out of memory");
  // The failed load leaves no rows, only the empty-result row.
  EXPECT_EQ(xmlField(post("/rows"), "C1"), "(No records found)");

  // No new /data is sent: the data held from the first /data has to survive the failed load.
  std::string again = post("/run");
  EXPECT_EQ(xmlField(again, "STATUS"), "OK");
  EXPECT_EQ(xmlField(again, "ROWCOUNT"), "1501");  // 1500 debtors and their Total
}


// Two bridges in one process, each on its own folder and port, share no settings and no log.
TEST(TwoBridges, EachKeepsItsOwnSettingsAndLog) {
  TempAppDir dirA, dirB;
  runtime::Services a{{.appDir = dirA.path(), .secretDir = dirA.file("keys")}};
  runtime::Services b{{.appDir = dirB.path(), .secretDir = dirB.file("keys")}};
  // Only A gets a config.json; B, loading none, reports "builtin".
  ASSERT_TRUE(platform::writeFile(dirA.file("config.json"), R"({"provider":"groq","max_rows":7})").ok());
  a.config().load();
  b.config().load();
  // Each log is opened before its bridge starts, so every request below is logged to its own
  // folder.
  a.log().open(dirA.file("log.txt"));
  b.log().open(dirB.file("log.txt"));
  LiveBridge bridgeA(a), bridgeB(b);
  ASSERT_NE(bridgeA.port(), bridgeB.port());

  // "{}" stands in when there is no reply, giving an empty provider.
  auto providerOf = [](const LiveBridge& bridge) {
    Res<HttpReply> state = bridge.send("GET", "/api/state");
    EXPECT_TRUE(state.ok()) << state.error().msg;
    return parseJson(state.ok() ? state.value().body : "{}").value("provider", "");
  };
  EXPECT_EQ(providerOf(bridgeA), "groq");
  EXPECT_EQ(providerOf(bridgeB), "builtin");

  // The Origin header is B's own address.
  Res<HttpReply> saved = bridgeB.send("POST", "/api/save", R"({"provider":"mistral","key":"mk-only-for-b"})",
                                      bridgeB.origin());
  ASSERT_TRUE(saved.ok()) << saved.error().msg;
  EXPECT_EQ(providerOf(bridgeA), "groq");
  EXPECT_EQ(providerOf(bridgeB), "mistral");
  // A key saved through B must not appear in A's settings.
  EXPECT_EQ(a.config().get().Keys.count("mistral"), 0u);

  (void)bridgeA.send("POST", "/plan", "<ENVELOPE><CMD>command for a</CMD><TODAY>20250215</TODAY></ENVELOPE>");
  (void)bridgeB.send("POST", "/plan", "<ENVELOPE><CMD>command for b</CMD><TODAY>20250215</TODAY></ENVELOPE>");
  // Each plan command must reach only its own bridge's log.
  std::string logA = platform::readFile(dirA.file("log.txt")).value(), logB = platform::readFile(dirB.file("log.txt")).value();
  EXPECT_THAT(logA, HasSubstr("> Command: command for a\n"));
  EXPECT_THAT(logA, Not(HasSubstr("command for b")));
  EXPECT_THAT(logB, HasSubstr("> Command: command for b\n"));
  EXPECT_THAT(logB, Not(HasSubstr("command for a")));
  EXPECT_THAT(platform::readFile(dirA.file("last_plan_request.xml")).value(), HasSubstr("command for a"));
}

// With the file limit at 256, 400 connections from another process that never finish their request
// leave the bridge room for Tally's next one.
TEST(ConnectionFaults, StalledConnectionsLeaveRoomForTallysRequest) {
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit low = saved;
  // Only the soft limit drops; 400 held connections would pass 256 descriptors if the bridge kept
  // a socket open for each one.
  low.rlim_cur = 256;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  TempAppDir dir;
  runtime::Services services{{.appDir = dir.path()}};
  auto bridge = std::make_unique<LiveBridge>(services);
  // The child writes one byte here once its connections are open.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t stalling = fork();
  if (stalling == 0) {  // only calls that are safe after a fork
    (void)setrlimit(RLIMIT_NOFILE, &saved);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(bridge->port()));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int i = 0; i < 400; ++i) {
      int fd = socket(AF_INET, SOCK_STREAM, 0);
      // Each socket sends a request line and an unfinished header, so the request never ends; the
      // loop stops at the first socket or connect that fails.
      if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) break;
      (void)!write(fd, "GET /rows HTTP/1.1\r\nX-Slow: ", 29);
    }
    (void)!write(ready[1], "r", 1);
    // pause keeps the sockets open until the parent kills the child.
    pause();
    _exit(0);
  }
  char signal = 0;
  // Blocks until the child's connections are all in place, so the request below comes after them.
  ASSERT_EQ(read(ready[0], &signal, 1), 1);
  Res<HttpReply> rows = bridge->send("GET", "/rows");
  // Cleanup comes before the assertions, since a failed ASSERT returns at once and would leave the
  // child and the low limit behind.
  kill(stalling, SIGKILL);
  waitpid(stalling, nullptr, 0);
  close(ready[0]);
  close(ready[1]);
  bridge.reset();
  setrlimit(RLIMIT_NOFILE, &saved);
  ASSERT_TRUE(rows.ok()) << rows.error().msg;
  EXPECT_EQ(rows.value().status, 200);
}

}  // namespace hisabot::faults
