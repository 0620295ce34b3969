// What TallyPrime puts around a request body is not documented: any Content-Type or
// none, a byte-order mark or none, UTF-16, and Tally's own envelope wrappers. Every
// form must plan, load and run the same report.
#include <gtest/gtest.h>
#include <httplib.h>

#include <optional>

#include "runtime/config.h"
#include "testing/testutil.h"
#include "tests/faults/live_bridge.h"

namespace hisabot::faults {

namespace {

// A plan request whose period runs from 1 June to 30 June 2024; each form must report FROM as
// 1-Jun-2024 and ask for ledgers (NLED Y).
const std::string kPlan =
    "<ASK><CMD>sundry debtors ka outstanding dikhao</CMD><TODAY>20250215</TODAY>"
    "<PFROM>20240601</PFROM><PTO>20240630</PTO></ASK>";
// A group and two of its ledgers: one name carries an escaped ampersand and the other non-ASCII
// UTF-8 bytes, and the two closing balances are written in two signed styles, "-1500.00" and
// "(-)250.50". The run must give three rows from this.
const std::string kData =
    "<HEAD><WHAT>RUN</WHAT></HEAD><GRP><GNAME>Sundry Debtors</GNAME><GPARENT>&#4; Primary</GPARENT></GRP>"
    "<LED><LNAME>Sharma &amp; Sons</LNAME><LPARENT>Sundry Debtors</LPARENT><LCLOSE>-1500.00</LCLOSE></LED>"
    "<LED><LNAME>\xE0\xA4\xB0\xE0\xA4\xBE\xE0\xA4\xAE Traders</LNAME><LPARENT>Sundry Debtors</LPARENT>"
    "<LCLOSE>(-)250.50</LCLOSE></LED>";

// Most forms wrap the inner XML in an ENVELOPE root, as Tally's own requests do.
std::string envelope(const std::string& inner) { return "<ENVELOPE>" + inner + "</ENVELOPE>"; }

// UTF-16LE of a text whose only non-ASCII characters are the Devanagari ones of kData.
std::string utf16Of(const std::string& utf8) {
  // Two bytes per code point, low byte first.
  std::string out;
  // The index moves by the width of each UTF-8 sequence, not by one.
  for (size_t i = 0; i < utf8.size();) {
    auto b = static_cast<unsigned char>(utf8[i]);
    char32_t cp = b;
    size_t width = 1;
    // A lead byte of 0xE0 or above starts a three-byte sequence: its low four bits are the top of
    // the code point and each continuation byte adds six more.
    if (b >= 0xE0) {
      // The 0x3F masks keep only the six payload bits of each continuation byte, even where char
      // is signed.
      cp = ((b & 0x0F) << 12) | ((utf8[i + 1] & 0x3F) << 6) | (utf8[i + 2] & 0x3F);
      width = 3;
    }
    // ASCII '<' (0x3C) becomes the pair 3C 00; a three-byte sequence gives at most 16 bits, so two
    // bytes always hold it.
    out += {static_cast<char>(cp & 0xFF), static_cast<char>(cp >> 8)};
    i += width;
  }
  return out;
}

// The inner XML sits five levels deep, so the bridge has to find CMD, HEAD and the rows below
// these wrappers rather than directly under the root.
std::string tallyWrappers(const std::string& inner) {
  return "<ENVELOPE><HEADER><TALLYREQUEST>Import Data</TALLYREQUEST></HEADER><BODY><DESC></DESC><DATA>"
         "<TALLYMESSAGE>" + inner + "</TALLYMESSAGE></DATA></BODY></ENVELOPE>";
}

// Tally's default export layout: CRLF line ends and tab indentation between elements.
std::string indented(const std::string& xml) {
  // "<A><B>x</B></A>" becomes "<A>\r\n\t<B>x</B>\r\n\t</A>\r\n": a break goes only between a '>'
  // and the '<' right after it, so text inside elements is left alone.
  std::string out;
  for (size_t i = 0; i < xml.size(); ++i) {
    if (xml[i] == '<' && i > 0 && xml[i - 1] == '>') out += "\r\n\t";
    out += xml[i];
  }
  return out + "\r\n";
}

// One way a body may arrive; name labels every failed expectation.
struct Form {
  const char* name;
  std::optional<std::string> contentType;  // none: no Content-Type header at all
  // A plain function pointer, so the captureless lambdas in kForms convert to it.
  std::string (*shape)(const std::string& inner);
};

// The fourth form's Content-Type says UTF-16 while its bytes are UTF-8 behind a mark, so the
// body's own bytes must decide the decoding, not the label.
const Form kForms[] = {
    {"UTF-8 under ENVELOPE", "text/xml; charset=utf-8", [](const std::string& s) { return envelope(s); }},
    {"no Content-Type", std::nullopt, [](const std::string& s) { return envelope(s); }},
    {"a form Content-Type", "application/x-www-form-urlencoded", [](const std::string& s) { return envelope(s); }},
    {"UTF-8 mark and declaration, labelled UTF-16", "text/xml;charset=utf-16",
     [](const std::string& s) { return "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + envelope(s); }},
    {"UTF-16LE with its mark", "text/xml;charset=utf-16",
     [](const std::string& s) { return "\xFF\xFE" + utf16Of(envelope(s)); }},
    {"UTF-16LE without a mark, no Content-Type", std::nullopt, [](const std::string& s) { return utf16Of(envelope(s)); }},
    {"no ENVELOPE root", "text/xml", [](const std::string& s) { return s; }},
    {"HEADER, BODY, DESC, DATA and TALLYMESSAGE wrappers", "text/xml", tallyWrappers},
    {"CRLF and tabs", "text/plain", [](const std::string& s) { return indented(envelope(s)); }},
};

// Members are built in declaration order: the folder, then the services that use it, then the
// bridge that serves them.
class BodyFormsTest : public ::testing::Test {
 protected:
  // A raw client is used instead of bridge.send so that a form can send no Content-Type at all and
  // the test adds the plan number to the path itself.
  std::string post(const std::string& path, const std::string& body, const std::optional<std::string>& type) {
    httplib::Client client("127.0.0.1", bridge.port());
    httplib::Request req;
    req.method = "POST";
    req.path = path;
    req.body = body;
    if (type) req.headers.emplace("Content-Type", *type);
    httplib::Result res = client.send(req);
    // When there is no reply, the failure is recorded and an empty string is returned, so the loop
    // still goes on to the other forms.
    EXPECT_TRUE(res) << path;
    EXPECT_EQ(res ? res->status : 0, 200) << path;
    return res ? res->body : "";
  }

  TempAppDir dir;
  runtime::Services services{{.appDir = dir.path()}};
  LiveBridge bridge{services};
};

TEST_F(BodyFormsTest, EveryFormPlansLoadsAndRunsTheSameReport) {
  for (const Form& form : kForms) {
    std::string plan = post("/plan", form.shape(kPlan), form.contentType);
    EXPECT_EQ(xmlField(plan, "STATUS"), "OK") << form.name << ": " << plan;
    EXPECT_EQ(xmlField(plan, "FROM"), "1-Jun-2024") << form.name;
    EXPECT_EQ(xmlField(plan, "NLED"), "Y") << form.name;

    // /data and /run carry the number this /plan gave, tying them to that plan.
    const std::string ofPlan = "?plan=" + xmlField(plan, "PLANNO");
    post("/data" + ofPlan, form.shape(kData), form.contentType);
    // Even the run request is shaped like the form, so every step must parse it.
    std::string run = post("/run" + ofPlan, form.shape("<HEAD><WHAT>RUN</WHAT></HEAD>"), form.contentType);
    EXPECT_EQ(xmlField(run, "STATUS"), "OK") << form.name << ": " << run;
    EXPECT_EQ(xmlField(run, "ROWCOUNT"), "3") << form.name;  // two debtors and their Total
    // /rows sends an empty body, but still with the form's Content-Type.
    std::string rows = post("/rows", "", form.contentType);
    EXPECT_NE(rows.find("Sharma &amp; Sons"), std::string::npos) << form.name << ": " << rows;
    // Names come back as escaped XML, the non-ASCII one as numeric character references; finding
    // them shows the UTF-16 forms were decoded to the same characters.
    EXPECT_NE(rows.find("&#2352;&#2366;&#2350; Traders"), std::string::npos) << form.name << ": " << rows;
  }
}

// The query asks for a stock summary while the body's CMD asks for debtors: ledgers needed and
// stock not needed show the body was used.
TEST_F(BodyFormsTest, TheCommandInTheBodyWinsOverTheQuery) {
  std::string plan = post("/plan?q=stock%20summary", envelope(kPlan), "text/xml");
  EXPECT_EQ(xmlField(plan, "NLED"), "Y") << plan;
  EXPECT_EQ(xmlField(plan, "NSTK"), "N") << plan;
  plan = post("/plan?q=stock%20summary", envelope("<ASK><CMD></CMD></ASK>"), "text/xml");
  EXPECT_EQ(xmlField(plan, "NSTK"), "Y") << "an empty CMD falls back to q: " << plan;
}

}  // namespace

}  // namespace hisabot::faults
