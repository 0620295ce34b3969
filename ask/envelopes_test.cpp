// The envelopes the add-on reads, byte for byte.
#include "ask/envelopes.h"

#include <gtest/gtest.h>

#include "ask/state.h"
#include "testing/testutil.h"

namespace hisabot::ask {

namespace {

// The state of a bridge that writes nothing: the envelopes never touch its services.
class EnvelopeState : public ::testing::Test {
 protected:
  TempAppDir dir;
  runtime::Services services{{.appDir = dir.path()}};
  AskState state{services};
};

}  // namespace

TEST(Esc, EscapesDropsAndReferences) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"a&b<c>d", "a&amp;b&lt;c&gt;d"},
      {std::string("x\0y\fz", 5), "xyz"},
      {"tab\tlf\ncr\r\"q\" 'a'", "tab\tlf\ncr\r\"q\" 'a'"},
      {"caf\xC3\xA9", "caf&#233;"},
      {"\xE2\x82\xB9 100", "&#8377; 100"},
      {"\x7F", "&#127;"},
      {"bad\xFF", "bad&#65533;"},
      {"\xF0\x9F\x98\x80", "&#128512;"},
      {"\xED\xA0\x80", "&#65533;&#65533;&#65533;"},  // an encoded surrogate is three bad bytes
  };
  for (const auto& c : cases) EXPECT_EQ(esc(c.in), c.out) << c.in;
}

TEST(Envelopes, FailedPlanHasEmptyPeriodAndNoFlags) {
  EXPECT_EQ(planXML("ERR", "no <plan>", "", "", {}),
            "<ENVELOPE><PLAN><STATUS>ERR</STATUS><MSG>no &lt;plan&gt;</MSG><FROM></FROM><TO></TO>"
            "<NLED>N</NLED><NGRP>N</NGRP><NSTK>N</NSTK><NVCH>N</NVCH><NINV>N</NINV><NBIL>N</NBIL><PLANNO></PLANNO>"
            "</PLAN></ENVELOPE>");
}

TEST(Envelopes, PlanFlagsMatchNamesExactly) {
  std::string xml = planXML("OK", "", "1-Apr-2024", "31-Mar-2025", {"vouchers", "ledgers", "groups", "Stock"});
  EXPECT_NE(xml.find("<FROM>1-Apr-2024</FROM><TO>31-Mar-2025</TO><NLED>Y</NLED><NGRP>Y</NGRP><NSTK>N</NSTK>"
                     "<NVCH>Y</NVCH><NINV>N</NINV><NBIL>N</NBIL>"),
            std::string::npos)
      << xml;
}

TEST_F(EnvelopeState, ErrResultAndRows) {
  EXPECT_EQ(errResult(state, "boom"),
            "<ENVELOPE><META><STATUS>ERR</STATUS><MSG>boom</MSG><TITLE></TITLE><COLS>1</COLS><ROWCOUNT>0</ROWCOUNT>"
            "<H1>Result</H1><H2></H2><H3></H3><H4></H4><H5></H5><H6></H6><H7></H7><H8></H8><H9></H9><H10></H10>"
            "<A1>F</A1><A2>M</A2><A3>M</A3><A4>M</A4><A5>M</A5><A6>M</A6><A7>M</A7><A8>M</A8><A9>M</A9><A10>M</A10>"
            "</META></ENVELOPE>");
  EXPECT_EQ(*rowsXML(state),
            "<ENVELOPE><ROW><C1>(No records found)</C1><C2></C2><C3></C3><C4></C4><C5></C5><C6></C6><C7></C7>"
            "<C8></C8><C9></C9><C10></C10></ROW></ENVELOPE>");
}

TEST_F(EnvelopeState, ResultWithThreeColumnsAndTwoRows) {
  std::string meta = setResult(state, 0, "OK", "T", "", {"Name", "A&B", "Amt"}, {"L", "S", "N"}, {{"x<y", "1", "2"}, {"z"}});
  EXPECT_NE(meta.find("<COLS>3</COLS><ROWCOUNT>2</ROWCOUNT><H1>Name</H1><H2>A&amp;B</H2><H3>Amt</H3><H4></H4>"),
            std::string::npos);
  EXPECT_NE(meta.find("<A3>N</A3><A4>M</A4>"), std::string::npos);
  EXPECT_EQ(*rowsXML(state),
            "<ENVELOPE><ROW><C1>x&lt;y</C1><C2>1</C2><C3>2</C3><C4></C4><C5></C5><C6></C6><C7></C7><C8></C8><C9></C9>"
            "<C10></C10></ROW><ROW><C1>z</C1><C2></C2><C3></C3><C4></C4><C5></C5><C6></C6><C7></C7><C8></C8>"
            "<C9></C9><C10></C10></ROW></ENVELOPE>");
}

TEST(Envelopes, ShortResult) {
  EXPECT_EQ(resultXML("OK", "saved", "Y"),
            "<ENVELOPE><RESULT><STATUS>OK</STATUS><MSG>saved</MSG><NEXT>Y</NEXT></RESULT></ENVELOPE>");
}

TEST_F(EnvelopeState, RowsBeforeAnyResult) {
  EXPECT_EQ(*rowsXML(state),
            "<ENVELOPE><ROW><C1>(No result yet)</C1><C2></C2><C3></C3><C4></C4><C5></C5><C6></C6><C7></C7>"
            "<C8></C8><C9></C9><C10></C10></ROW></ENVELOPE>");
}

TEST_F(EnvelopeState, ARowsEnvelopeStaysWithinItsBytes) {
  // Ampersands grow five-fold when escaped; the envelope must still fit.
  Grid huge(6, GridRow(10, std::string(1'000'000, '&')));
  huge[0][0] = "caf\xC3\xA9";
  Grid cut = huge;
  EXPECT_TRUE(fitRowsEnvelope(cut));
  ASSERT_LT(cut.size(), huge.size());
  setResult(state, 0, "OK", "", "", {"A"}, {"F"}, cut);
  std::string xml = *rowsXML(state);
  EXPECT_LE(xml.size(), kMaxRowsEnvelopeBytes);
  EXPECT_GT(xml.size(), kMaxRowsEnvelopeBytes - 100);
  EXPECT_EQ(xml.substr(xml.size() - 17), "</ROW></ENVELOPE>");

  Grid small = {{"a", "b"}, {"caf\xC3\xA9"}};
  Grid same = small;
  EXPECT_FALSE(fitRowsEnvelope(same));
  EXPECT_EQ(same, small);
}

}  // namespace hisabot::ask
