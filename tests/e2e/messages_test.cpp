// End to end: what the message line says when the grid is not exactly what
// was asked, with no AI and with a fake provider, and how AI failures read.
#include "base/json_util.h"
#include "planner/fake_provider.h"
#include "tests/e2e/e2e_fixture.h"

#include <nlohmann/json.hpp>

namespace hisabot::e2e {

namespace {

// The sentence the user reads first: the message line, or the first line of an answer.
std::string firstSaid(const standin::ResultScreen& s) {
  // Only an Answer grid with rows and an empty message line gives its first cell; any other screen
  // gives the message line, which may be empty.
  if (!s.message.empty() || s.headings[0] != "Answer" || s.rows.empty()) return s.message;
  return s.rows[0][0];
}

// Adds a fake AI provider to the bridge fixture; its origin is known before the bridge starts, so
// the config can point at it.
class Messages : public EndToEnd {
 protected:
  // Custom provider at the given URL, with fallback off and a time limit of 1; the 2500 ms delayed
  // reply in AIFailuresInPlainWords is expected to run past it and read as a time-out.
  void startWithAI(const std::string& customUrl) {
    ojson config = {{"provider", "custom"},
                    {"custom_url", customUrl},
                    {"models", {{"custom", "fake-model"}}},
                    {"fallback", false},
                    {"ai_time_limit", 1}};
    ASSERT_NO_FATAL_FAILURE(startBridge(config.dump()));
  }
  planner::FakeProvider fake_;
};

// builtin: with no AI; withAI: when every AI query fails to run. Both the
// message itself, or how it begins ("..." at the end).
struct Said {
  // The command exactly as typed into Tally.
  const char* command;
  // The exact first sentence with no provider configured; an empty string means the message line
  // is expected to be empty.
  const char* builtin;
  // The exact first sentence when the provider's query cannot run; where it equals builtin, the
  // AI's failure leaves no trace in what is said.
  const char* withAI;
};

// Commands come in English and Hindi pairs, and each message is expected in the command's script.
// Refusals to change the books and dates that do not exist read the same in both columns.
// Otherwise the AI column names the ready-made report it falls back to, followed by that report's
// own notes, such as the columns left out.
const Said kSaid[] = {
    {"sundry debtors outstanding", "",
     "The AI's query could not run; showing the closest ready-made report: Debtors Outstanding (receivable)."},
    {"sundry debtors xyzzy", "No party or item named 'xyzzy' was found; showing all parties.",
     "The AI's query could not run; showing the closest ready-made report: Debtors Outstanding (receivable)."},
    {"debtors above 2 lakh", "This report cannot apply 'above 2 lakh'; showing it without that condition.",
     "The AI's query could not run; showing the closest ready-made report: Debtors Outstanding (receivable)."},
    {"cash balance of zzz", "Words not understood: zzz.",
     "The AI's query could not run; showing the closest ready-made report: Cash & Bank Balances."},
    {"देनदार xyzzy", "'xyzzy' नाम की कोई पार्टी या आइटम नहीं मिला; सभी पार्टियों के आँकड़े दिखाए जा रहे हैं।",
     "एआई की क्वेरी नहीं चल पाई; सबसे नज़दीकी तैयार रिपोर्ट दिखाई जा रही है: Debtors Outstanding (receivable)।"},
    {"delete the voucher of sharma", "Hisabot only reads your books; it never changes them.",
     "Hisabot only reads your books; it never changes them."},
    {"शर्मा का लेजर हटाओ", "हिसाबॉट केवल आपकी बहियाँ पढ़ता है; उनमें कोई बदलाव नहीं करता।",
     "हिसाबॉट केवल आपकी बहियाँ पढ़ता है; उनमें कोई बदलाव नहीं करता।"},
    {"sales of 31/4/2024", "'31/4/2024' is not a date. Please type the command again with a date that exists.",
     "'31/4/2024' is not a date. Please type the command again with a date that exists."},
    {"31 अप्रैल की बिक्री", "'31 अप्रैल' कोई तारीख़ नहीं है। कृपया सही तारीख़ के साथ आदेश फिर से लिखें।",
     "'31 अप्रैल' कोई तारीख़ नहीं है। कृपया सही तारीख़ के साथ आदेश फिर से लिखें।"},
    {"sales of fy 2023-24",
     "The period 1-Apr-2023 to 31-Mar-2024 is outside the books, which run from 1-Apr-2024; the last entry is of "
     "28-Mar-2025.",
     "The AI's query could not run; showing the closest ready-made report: Month-wise Sales."},
    {"1.5.2025 से 31.5.2025 तक की बिक्री",
     "1-May-2025 से 31-May-2025 की अवधि बहियों से बाहर है; बहियाँ 1-Apr-2024 से शुरू होती हैं और आख़िरी एंट्री "
     "28-Mar-2025 की है।",
     "एआई की क्वेरी नहीं चल पाई; सबसे नज़दीकी तैयार रिपोर्ट दिखाई जा रही है: Month-wise Sales।"},
    {"gst sales register", "Left out for lack of room on the screen: Cess, IGST.",
     "The AI's query could not run; showing the closest ready-made report: GST Sales Register (invoice-wise).  "
     "Left out for lack of room on the screen: Cess, IGST."},
    {"जीएसटी बिक्री रजिस्टर", "स्क्रीन पर जगह न होने से ये कॉलम नहीं दिखाए गए: Cess, IGST।",
     "एआई की क्वेरी नहीं चल पाई; सबसे नज़दीकी तैयार रिपोर्ट दिखाई जा रही है: GST Sales Register (invoice-wise)।  "
     "स्क्रीन पर जगह न होने से ये कॉलम नहीं दिखाए गए: Cess, IGST।"},
    {"xyzzy plugh", "This command needs an AI provider.",
     "The AI's query could not run, and no ready-made report fits this command. Please say it in other words."},
    {"क्सी ज़ी", "यह आदेश किसी तैयार रिपोर्ट से मेल नहीं खाता; इसके लिए एआई प्रदाता चाहिए।",
     "एआई की क्वेरी नहीं चल पाई, और इस आदेश से कोई तैयार रिपोर्ट मेल नहीं खाती। कृपया इसे दूसरे शब्दों में लिखें।"},
};

// The drawn screen goes into the trace, so any failure shows the whole grid. The title check
// ensures a ready-made report is not labelled as the custom provider's work.
void expectSaid(const standin::ResultScreen& s, const std::string& want) {
  SCOPED_TRACE(standin::drawScreen(s));
  EXPECT_EQ(firstSaid(s), want);
  EXPECT_EQ(s.title.find("(Custom"), std::string::npos) << "the AI's label on a grid it did not make";
}

// No config is written, so the bridge runs with no AI provider.
TEST_F(Messages, WithoutAI) {
  ASSERT_NO_FATAL_FAILURE(startBridge());
  auto t = tally({.addon = standin::addonWithoutMarks()});  // each message alone, without the kept data's note
  for (const Said& c : kSaid) {
    auto s = t->ask(c.command);
    ASSERT_TRUE(s.ok()) << c.command << ": " << s.error().msg;
    expectSaid(s.value(), c.builtin);
  }
}

TEST_F(Messages, WhenTheAIsQueryFails) {
  ASSERT_NO_FATAL_FAILURE(startWithAI(fake_.origin() + "/v1"));
  // Every chat request gets this same plan, whose SQL names a column the test expects not to run,
  // so every command goes down the failed-query path.
  ojson broken = {{"need", {"ledgers"}}, {"sql", "SELECT nme FROM ledgers"}, {"title", "Mine"}};
  fake_.on("POST", planner::FakeProvider::kChatPath, {200, planner::FakeProvider::chatReply(broken.dump())});
  auto t = tally();
  for (const Said& c : kSaid) {
    auto s = t->ask(c.command);
    ASSERT_TRUE(s.ok()) << c.command << ": " << s.error().msg;
    expectSaid(s.value(), c.withAI);
    // Neither the plan's SQL nor the column name it uses may reach the message line.
    EXPECT_EQ(s.value().message.find("nme"), std::string::npos) << "SQL in a message";
  }
}

// Each failure in one plain sentence and what to do, then the matching report
// (saying so) or the help; the provider's raw reply only in log.txt.
TEST_F(Messages, AIFailuresInPlainWords) {
  struct Case {
    const char* what;
    planner::FakeProvider::Reply reply;
    const char* said;
  };
  // Each case pairs an HTTP status and body with the sentence the user should read. The "raw-"
  // marker in a body lets the test check that the text appears in the log but never on screen. The
  // time-out case carries a valid reply but delays it.
  const Case cases[] = {
      {"bad key", {401, R"({"error":{"message":"Invalid API Key","code":"raw-401-body"}})"},
       "The AI provider did not accept the API key. Check the key in AI Assistant > AI Settings."},
      {"rate limit", {429, R"({"error":{"message":"Rate limit reached","code":"raw-429-body"}})"},
       "The AI provider's usage limit was reached. Wait a minute and try again, or choose another provider."},
      {"provider error", {503, "raw-503-body upstream down"},
       "The AI provider reported a fault on its side. Try again later, or choose another provider in AI Settings."},
      {"unreadable reply", {200, planner::FakeProvider::chatReply("raw-garbled-body, no plan here")},
       "The AI's reply could not be read. Try again, or say the command in other words."},
      {"reply not JSON", {200, "raw-not-json-body"},
       "The AI's reply could not be read. Try again, or say the command in other words."},
      {"time-out", {200, planner::FakeProvider::chatReply("{}"), std::chrono::milliseconds(2500)},
       "The AI provider did not answer in time. Try again in a moment."},
  };
  ASSERT_NO_FATAL_FAILURE(startWithAI(fake_.origin() + "/v1"));
  auto t = tally({.addon = standin::addonWithoutMarks()});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Sets the reply the fake sends for this case before the command is asked.
    fake_.on("POST", planner::FakeProvider::kChatPath, c.reply);
    auto report = t->ask("sundry debtors outstanding");
    ASSERT_TRUE(report.ok()) << report.error().msg;
    // The failure sentence comes first; the fallback to the debtors report is added after it as a
    // separate sentence.
    expectSaid(report.value(), std::string(c.said) + " Showing the closest ready-made report: Debtors Outstanding (receivable).");
    // The fallback report is expected to have rows, not just a message.
    EXPECT_NE(report.value().rowCount, "0");
    // "namaste" matches no report, so the help screen answers. Its first line repeats the last AI
    // failure, and its second says a provider is needed.
    auto help = t->ask("namaste");
    ASSERT_TRUE(help.ok());
    auto lines = firstColumn(help.value());
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], c.said);
    EXPECT_EQ(lines[1], "This command needs an AI provider.");
    // Twelve characters from the marker on: "raw-401-body" from the JSON bodies, and
    // "raw-garbled-" from the wrapped reply. The time-out body has no marker, so no log check is
    // made for it.
    if (size_t at = c.reply.body.find("raw-"); at != std::string::npos) {
      EXPECT_NE(log().find(c.reply.body.substr(at, 12)), std::string::npos) << "the raw reply belongs in log.txt";
    }
    for (const auto& row : help.value().rows) EXPECT_EQ(row[0].find("raw-"), std::string::npos);
    EXPECT_EQ(report.value().message.find("raw-"), std::string::npos);
  }
}

// Nothing listens on port 1; a name under .invalid never resolves.
void expectUnreachable(const standin::ResultScreen& s) {
  // Port 1 and the .invalid name are expected to produce the same sentence.
  expectSaid(s, "The AI provider could not be reached. Check the internet connection, or use the ready-made "
                "reports. Showing the closest ready-made report: Debtors Outstanding (receivable).");
}

TEST_F(Messages, ProviderWithNothingListening) {
  ASSERT_NO_FATAL_FAILURE(startWithAI("http://127.0.0.1:1/v1"));
  auto s = tally()->ask("sundry debtors outstanding");
  ASSERT_TRUE(s.ok()) << s.error().msg;
  expectUnreachable(s.value());
}

TEST_F(Messages, ProviderNameThatDoesNotResolve) {
  ASSERT_NO_FATAL_FAILURE(startWithAI("http://no-such-provider.invalid/v1"));
  auto s = tally()->ask("sundry debtors outstanding");
  ASSERT_TRUE(s.ok()) << s.error().msg;
  expectUnreachable(s.value());
}

}  // namespace

}  // namespace hisabot::e2e
