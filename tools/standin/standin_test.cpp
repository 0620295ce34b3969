// The stand-in's own checks: exports that the bridge's decoder reads back whole, a seeded tag mistake, addresses, the screen.
#include <gtest/gtest.h>

#include "addon/addon.h"
#include "intake/body.h"
#include "intake/text_util.h"
#include "tools/company/company.h"
#include "tools/standin/company_view.h"
#include "tools/standin/screen.h"
#include "tools/standin/tally_xml.h"

namespace standin {
namespace {

const std::pair<const char*, const char*> kSends[] = {
    {"AIB SendGrp", "groups"},   {"AIB SendLed", "ledgers"},     {"AIB SendStk", "stock"},
    {"AIB SendVch", "vouchers"}, {"AIB SendInv", "inventory"}, {"AIB SendBil", "bills"},
};

AddonDefs defsOf(std::string_view text) {
  auto defs = AddonDefs::read(text);
  EXPECT_TRUE(defs.ok()) << defs.err.msg;
  return defs.val;
}

std::string bodyOf(const AddonDefs& defs, const char* collection, const datasetRows& rows, BodyStyle style = {}) {
  auto ex = defs.exchange(collection);
  EXPECT_TRUE(ex.ok()) << ex.err.msg;
  TallyVars vars;
  auto body = exportBody(ex.val, defs, {vars, &rows}, style);
  EXPECT_TRUE(body.ok()) << body.err.msg;
  return body.val;
}

void expectSameRows(const Rows& want, const Rows& got) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t r = 0; r < want.size(); ++r) {
    // The decoder trims values, so Tally's " 12 Nos" comes back as "12 Nos".
    for (auto tag : want.dataset().tags) EXPECT_EQ(got[r][tag], trimSpace(want[r][tag])) << "row " << r << " " << tag;
  }
}

TEST(StandinExport, EveryDatasetReadsBackWholeInBothEncodings) {
  AddonDefs defs = defsOf(addonText());
  const company::Company& c = company::sampleCompany();
  datasetRows rows = periodRows(c, c.from, c.to);
  for (BodyStyle style : {BodyStyle{}, BodyStyle{.indent = false, .utf16 = true, .bom = true}}) {
    for (const auto& [collection, name] : kSends) {
      SCOPED_TRACE(std::string(collection) + (style.utf16 ? " UTF-16LE" : " UTF-8"));
      std::string body = bodyOf(defs, collection, rows, style);
      datasetRows back = bodyRows(body);
      ASSERT_EQ(back.size(), 1u);  // the head's WHAT belongs to no dataset
      expectSameRows(rows.at(name), back.at(name));
    }
  }
}

TEST(StandinExport, TallysOwnWrapping) {
  AddonDefs defs = defsOf(addonText());
  const company::Company& c = company::sampleCompany();
  std::string body = bodyOf(defs, "AIB SendGrp", periodRows(c, c.from, c.to));
  EXPECT_EQ(body.rfind("<ENVELOPE>\r\n\t<HEAD>\r\n\t\t<WHAT>RUN</WHAT>\r\n\t</HEAD>\r\n\t<GRP>\r\n\t\t<GNAME>", 0), 0u);
  EXPECT_NE(body.find("<GPARENT>&#4; Primary</GPARENT>"), std::string::npos);
  EXPECT_NE(body.find("<GNAME>Reserves &amp; Surplus</GNAME>"), std::string::npos);
  EXPECT_EQ(body.substr(body.size() - 13), "</ENVELOPE>\r\n");
}

TEST(StandinExport, ATagWrittenWrongInTheAddOnLosesItsColumn) {
  std::string text(addonText());
  const std::string right = "XML Tag : \"LCLOSE\"";
  size_t at = text.find(right);
  ASSERT_NE(at, std::string::npos);
  text.replace(at, right.size(), "XML Tag : \"LCLOSED\"");
  const company::Company& c = company::sampleCompany();
  datasetRows back = bodyRows(bodyOf(defsOf(text), "AIB SendLed", periodRows(c, c.from, c.to)));
  ASSERT_TRUE(back.count("ledgers"));
  for (size_t r = 0; r < back.at("ledgers").size(); ++r) EXPECT_FALSE(back.at("ledgers")[r].has("LCLOSE"));

  // Without its tag line a field goes out under its own name, which the bridge's map no longer knows.
  text = addonText();
  text.erase(text.find(right), right.size());
  std::string body = bodyOf(defsOf(text), "AIB SendLed", periodRows(c, c.from, c.to));
  EXPECT_NE(body.find("<AIBLCLOSE>"), std::string::npos);
}

TEST(StandinRequests, PlanAddressAndBodyFollowTheAddOn) {
  AddonDefs defs = defsOf(addonText());
  TallyVars vars;
  vars.texts = {{"vaicmd", "इस महीने की sales"}, {"svcurrentcompany", "Shree & Co"},
                {"vaipfrom", "1-Apr-2024"}, {"vaipto", "31-Mar-2025"}};
  vars.dates = {{"machinedate", "2025-02-15"}, {"svfromdate", "2024-04-01"}, {"svtodate", "2025-03-31"}};
  auto ex = defs.exchange("AIB Plan");
  ASSERT_TRUE(ex.ok()) << ex.err.msg;
  EXPECT_EQ(ex.val.record, "PLAN");
  auto url = evalTdl(ex.val.urlFormula, vars, defs);
  ASSERT_TRUE(url.ok()) << url.err.msg;
  EXPECT_EQ(url.val, "http://localhost:8765/plan?f=1-Apr-2024&t=31-Mar-2025") << "the command travels only in the body";
  auto body = exportBody(ex.val, defs, {vars}, {.indent = false});
  ASSERT_TRUE(body.ok()) << body.err.msg;
  EXPECT_EQ(body.val,
            "<ENVELOPE><ASK><CMD>इस महीने की sales</CMD><COMPANY>Shree &amp; Co</COMPANY><TODAY>20250215</TODAY>"
            "<PFROM>20240401</PFROM><PTO>20250331</PTO><PFROM2>1-Apr-2024</PFROM2><PTO2>31-Mar-2025</PTO2>"
            "</ASK></ENVELOPE>");
  EXPECT_FALSE(evalTdl("$$MonthEnd:##vAICmd", vars, defs).ok());
}

TEST(StandinReplies, RecordsUnderTheEnvelope) {
  auto rows = replyRecords("<ENVELOPE><ROW><C1>a &amp; b</C1><C2>&#8377;5</C2></ROW><ROW><C1></C1></ROW></ENVELOPE>",
                           "ROW");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["C1"], "a & b");
  EXPECT_EQ(rows[0]["C2"], "\u20B95");
  EXPECT_EQ(rows[1]["C1"], "");
  EXPECT_TRUE(replyRecords("forbidden\n", "ROW").empty());
}

TEST(StandinScreen, ColumnsTakeTheirClassWidths) {
  ResultScreen s;
  s.command = "x";
  s.cols = 3;
  s.rowCount = "1";
  s.headings = {"Party", "Date", "Amount", "", "", "", "", "", "", ""};
  s.classes = {"F", "S", "N", "M", "M", "M", "M", "M", "M", "M"};
  s.rows = {{"Sharma Kirana", "01-04-2024", "1,500.00"}};
  std::string screen = drawScreen(s);
  // F takes what S and N leave of 118 characters; N is right-aligned; borders sit inside the widths.
  std::string row = "Sharma Kirana" + std::string(118 - 11 - 15 - 13, ' ') + "|01-04-2024|      1,500.00\n";
  EXPECT_NE(screen.find(row), std::string::npos) << screen;
  EXPECT_NE(screen.find("\nRows : 1     |     Esc = back"), std::string::npos);

  s.classes[1] = "Q";  // an unknown class shows nothing for its column
  EXPECT_NE(drawScreen(s).find("Sharma Kirana" + std::string(118 - 15 - 13, ' ') + "|      1,500.00\n"),
            std::string::npos);
}

}  // namespace
}  // namespace standin
