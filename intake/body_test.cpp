// Tests of body decoding, leaf extraction, unescaping and the diagnostic, the streaming
// decoder beside the whole-body oracle.
#include "intake/body.h"

#include <gtest/gtest.h>

#include <cctype>

#include "base/utf8.h"
#include "intake/body_stream.h"
#include "testing/body_oracle.h"

namespace hisabot::intake {

namespace {

// UTF-8 text as UTF-16LE bytes, pairs for characters beyond U+FFFF.
std::string utf16le(std::string_view text) {
  std::string out;
  auto unit = [&](uint32_t u) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>(u >> 8);
  };
  for (size_t i = 0; i < text.size();) {
    // Each step advances by the width decodeRune reports, so multi-byte UTF-8 sequences become one
    // code point and then one or two 16-bit units.
    Rune r = decodeRune(text, i);
    i += r.width;
    // A code point above U+FFFF is split into a surrogate pair: for U+1F600, 0x1F600 - 0x10000 =
    // 0xF600, whose top ten bits 0x3D give 0xD83D and whose low ten bits 0x200 give 0xDE00,
    // written as bytes 3D D8 00 DE.
    if (r.cp >= 0x10000) {
      unit(0xD800 + ((r.cp - 0x10000) >> 10));
      unit(0xDC00 + ((r.cp - 0x10000) & 0x3FF));
    } else {
      unit(r.cp);
    }
  }
  return out;
}

// Each byte gets a zero high byte in front, so this gives proper UTF-16BE only for ASCII input;
// multi-byte UTF-8 would be split into separate units.
std::string utf16be(std::string_view ascii) {
  std::string out;
  for (char c : ascii) {
    out += '\0';
    out += c;
  }
  return out;
}

// Flattens a leaf list to "TAG=text;" pieces so a whole list compares as one string, and an empty
// list shows as "".
std::string show(const std::vector<leaf>& ls) {
  std::string s;
  for (const leaf& l : ls) s += l.tag + "=" + l.text + ";";
  return s;
}

// Every row of every dataset with the tags it holds, for comparing row sets.
std::string showRows(const datasetRows& all) {
  std::string s;
  for (const auto& [name, rows] : all) {
    s += name + ":";
    for (size_t i = 0; i < rows.size(); ++i) {
      s += "\n ";
      // Only tags the row holds are printed, so an absent tag and a tag with an empty value
      // ("VAMT=;") read differently.
      for (std::string_view tag : rows.dataset().tags) {
        if (rows[i].has(tag)) s += std::string(tag) + "=" + std::string(rows[i][tag]) + ";";
      }
    }
    s += "\n";
  }
  return s;
}

// The body fed to a streaming decoder in chunks of `size` bytes from `first` on.
datasetRows streamed(std::string_view body, size_t first, size_t size, bool* inside = nullptr) {
  BodyDecoder decoder;
  // The first chunk is `first` bytes; with first equal to the body size the whole body goes in one
  // feed and the loop adds nothing, while with first 0 an empty feed comes first.
  decoder.feed(body.substr(0, first));
  for (size_t at = first; at < body.size(); at += size) decoder.feed(body.substr(at, size));
  if (inside) *inside = decoder.endsInsideElement();
  // The decoder's size must equal the body's length, so the chunks, empty ones included, cover
  // every byte exactly once.
  EXPECT_EQ(decoder.size(), body.size());
  return decoder.finish();
}

std::string swapped(std::string bytes) {
  // Swapping each byte pair turns UTF-16LE into UTF-16BE; an odd last byte stays where it is.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) std::swap(bytes[i], bytes[i + 1]);
  return bytes;
}

// Spaces become '+', ASCII letters and digits stay, and every other byte, each byte of a UTF-8
// sequence included, becomes %XX in upper-case hex: '<' (0x3C) becomes "%3C".
std::string percentEncoded(std::string_view text) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    auto b = static_cast<unsigned char>(c);
    if (c == ' ') {
      out += '+';
    } else if (std::isalnum(b)) {
      out += c;
    } else {
      out += {'%', hex[b >> 4], hex[b & 15]};
    }
  }
  return out;
}

TEST(Body, Decodings) {
  EXPECT_EQ(oracle::decodeBody("\xEF\xBB\xBFhi"), "hi");
  // The literal is split because \xFF would otherwise swallow the hex digit b into the escape.
  EXPECT_EQ(oracle::decodeBody("a\xFF" "b\xC3"), "ab");  // invalid bytes dropped
  // The length is given because the embedded zero bytes would end a C string early.
  EXPECT_EQ(oracle::decodeBody(std::string("\xFF\xFEh\0i\0", 6)), "hi");
  EXPECT_EQ(oracle::decodeBody(std::string("\xFE\xFF\0h\0i", 6)), "hi");
  // The bytes 3D D8 00 DE are the units D83D and DE00, which join to U+1F600, encoded in UTF-8 as
  // F0 9F 98 80.
  EXPECT_EQ(utf16Text(std::string("\xFF\xFE" "A\0" "\x3D\xD8\x00\xDE" "B", 9), false),
            "\xEF\xBB\xBF" "A\xF0\x9F\x98\x80");  // mark kept, pair joined, odd byte ignored
  // The A after the bad unit is still decoded, so the lone surrogate costs exactly one U+FFFD (EF
  // BF BD).
  EXPECT_EQ(utf16Text(std::string("\x3D\xD8" "A\0", 4), false), "\xEF\xBF\xBD" "A");  // lone high surrogate
  EXPECT_EQ(utf16Text(std::string("\x00\xDE", 2), false), "\xEF\xBF\xBD");             // lone low surrogate
}

TEST(Body, TheDecodingWithMoreLeavesWins) {
  const std::string xml = "<ENVELOPE><CMD>hello</CMD></ENVELOPE>";
  struct Case {
    const char* name;
    std::string body;
  } cases[] = {
      {"utf-8", xml},
      {"utf-8 with mark", "\xEF\xBB\xBF" + xml},
      {"utf-16le without mark", utf16le(xml)},
      {"utf-16le with mark", "\xFF\xFE" + utf16le(xml)},
      {"utf-16be without mark", utf16be(xml)},
      {"utf-16be with mark", "\xFE\xFF" + utf16be(xml)},
      {"percent-encoded", "%3CENVELOPE%3E%3CCMD%3Ehello+there%3C%2FCMD%3E%3C%2FENVELOPE%3E"},
      {"percent-encoded utf-16le", utf16le("%3CCMD%3Ehello+there%3C%2FCMD%3E")},
  };
  // Both the streaming leaves and the oracle's leaves must find exactly one CMD leaf in every
  // encoding; the percent-encoded cases hold "hello there", hence starts_with.
  for (const Case& c : cases) {
    for (const std::vector<leaf>& ls : {leaves(c.body), oracle::leaves(c.body)}) {
      ASSERT_EQ(ls.size(), 1u) << c.name;
      EXPECT_EQ(ls[0].tag, "CMD") << c.name;
      EXPECT_TRUE(ls[0].text.starts_with("hello")) << c.name;
    }
  }
  EXPECT_EQ(oracle::bodyText("\xFF\xFE" + utf16le(xml)), xml);  // a tie goes to the first candidate
  EXPECT_EQ(oracle::bodyText(utf16le(xml)), xml);
  // '+' in a percent-encoded body decodes to a space.
  EXPECT_EQ(leaves("%3CCMD%3Ehello+there%3C%2FCMD%3E")[0].text, "hello there");
  EXPECT_EQ(oracle::leaves("%3CCMD%3Ehello+there%3C%2FCMD%3E")[0].text, "hello there");
  EXPECT_EQ(oracle::bodyText("%3CCMD%3E%zz"), "%3CCMD%3E%zz");  // a malformed escape leaves the text
  EXPECT_EQ(oracle::bodyText("<a>%3C</a>"), "<a>%3C</a>");      // a "<" already present: no decoding
  EXPECT_EQ(oracle::bodyText("%3c"), "%3c");                    // only an upper-case C counts
}

// UTF-16 bodies give the leaves of the same text in UTF-8. The oracle reads
// them in place, or decodes them first when they hold controls or CDATA.
TEST(Body, Utf16BodiesGiveTheLeavesOfTheirText) {
  // Non-ASCII letters, an emoji and an entity; a CDATA section; a control character; and a voucher
  // with grouped digits and a Dr suffix.
  const char* texts[] = {
      "<A>\xE0\xA4\xB0\xE0\xA4\xBE\xE0\xA4\xAE &amp; \xF0\x9F\x98\x80</A><B x=\"1\">2</b>",
      "<A><![CDATA[a<b]]></A>",
      "<A>\x04 Primary</A>",
      "<VCH><VDATE>20240401</VDATE><VAMTS>1,00,000.00 Dr</VAMTS></VCH>",
  };
  for (const char* text : texts) {
    const std::string want = show(leaves(text));
    EXPECT_EQ(want, show(oracle::leaves(text))) << text;
    EXPECT_EQ(show(leaves("\xFF\xFE" + utf16le(text))), want) << text;
    EXPECT_EQ(show(leaves(utf16le(text))), want) << text;  // the zero bytes tell UTF-16 without a mark
    EXPECT_EQ(show(oracle::leaves("\xFF\xFE" + utf16le(text))), want) << text;
  }
  // Without a mark the oracle's scores count raw matches: the CDATA text has
  // none as UTF-16, ties with the first candidate and loses to it.
  EXPECT_EQ(show(oracle::leaves(utf16le(texts[0]))), show(leaves(texts[0])));
  EXPECT_EQ(show(oracle::leaves(utf16le(texts[1]))), "");
  // Without a mark the oracle still finds the voucher, and the amount's commas and suffix pass
  // through unchanged.
  datasetRows rows = oracle::bodyRows(utf16le(texts[3]));
  EXPECT_EQ(rows.at("vouchers")[0]["VAMTS"], "1,00,000.00 Dr");
}

TEST(Body, Leaves) {
  // Tag names compare and report upper-cased. Self-closed elements and processing instructions
  // give no leaf, while an empty pair gives an empty text. CDATA is taken literally while entities
  // outside it are unescaped, control characters are stripped, and a tag starting with a digit is
  // dropped.
  const std::pair<const char*, const char*> cases[] = {
      {"<GCLOSET TYPE=\"Amount\">1,000.00</GCLOSET>", "GCLOSET=1,000.00;"},
      {"<GName>Cash</GNAME>", "GNAME=Cash;"},
      {"<GNAME>Cash</GPARENT>", ""},
      {"<aibgname>Cash</AIBGNAME>", "GNAME=Cash;"},
      {"<AIBXYZ>x</AIBXYZ>", "AIBXYZ=x;"},
      {"<ENVELOPE><A>1</A>\r\n<B>2</B ></ENVELOPE>", "A=1;B=2;"},
      {"<A/><B></B><?xml x?>", "B=;"},
      {"<!-- <A>in comment</A> -->", "A=in comment;"},
      {"<A><![CDATA[a<b]]></A>", "A=a<b;"},
      {"<A><![CDATA[x]]>&amp;<![CDATA[&lt;]]></A>", "A=x&&lt;;"},
      {"<A>\x01\x04 Primary\x1F</A>", "A=Primary;"},
      {"<A>one\ntwo</A>", "A=one\ntwo;"},
      {"<A.b-c>v</a.B-C>", "A.B-C=v;"},
      {"<1A>x</1A><_a>y</_a>", "_A=y;"},
      {"<A x<B>c</B><C>d</C>", "C=d;"},  // "<B>" is inside A's attributes: a mismatched pair, dropped whole
  };
  for (const auto& [body, want] : cases) {
    EXPECT_EQ(show(leaves(body)), want) << body;
    EXPECT_EQ(show(oracle::leaves(body)), want) << body;
  }
  // Here the same attribute-swallowed "<B>" leaves A paired with </A>, so A keeps its text.
  EXPECT_EQ(show(leaves("<A x<B>c</A>")), "A=c;");
  EXPECT_EQ(show(oracle::leaves("<A x<B>c</A>")), "A=c;");
}

TEST(Body, Unescape) {
  // Upper-case &#X is not read. Numeric references are replaced before named ones, so &#38;lt;
  // ends as '<', while &amp;lt; stays &lt;. Surrogates, values above U+10FFFF and overflowing
  // numbers all give U+FFFD. Leading and trailing blanks, tabs, no-break and ideographic spaces,
  // decoded ones too, are trimmed.
  const std::pair<const char*, const char*> cases[] = {
      {"Tom &amp; Jerry", "Tom & Jerry"},
      {"&#65;&#x41;&#X41;", "AA&#X41;"},
      {"&#4; Primary", "Primary"},
      {"a&#13;&#10;b", "a\r\nb"},
      {"&amp;lt;", "&lt;"},
      {"&#38;lt;", "<"},  // numeric first, then the named ones
      {"&lt;&gt;&quot;&apos;&amp;&nbsp;&", "<>\"'&&nbsp;&"},
      {"&#xD800;|&#1114112;|&#99999999999999999999;", "\xEF\xBF\xBD|\xEF\xBF\xBD|\xEF\xBF\xBD"},
      {"&#x10FFFF;", "\xF4\x8F\xBF\xBF"},
      {"&#;&#x;&#65", "&#;&#x;&#65"},
      {"\xC2\xA0 x\t\xE3\x80\x80", "x"},
      {"&#32;x&#160;", "x"},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(unescape(text), want) << text;
}

TEST(Body, SplitRows) {
  // A GPARENT with no row open starts a row of its own. WHAT belongs to neither dataset. VDATE
  // starts the voucher row, and later voucher tags keep landing in it even with group tags in
  // between.
  std::vector<leaf> ls = {{"GPARENT", "orphan"}, {"GNAME", "A"}, {"WHAT", "RUN"}, {"GPARENT", "P"},
                          {"VDATE", "20240401"}, {"VAMT", "1"},  {"GNAME", "B"},   {"VAMT", "2"},
                          {"VNARR", "merged"},   {"VAMT", ""}};
  datasetRows rows = oracle::splitRows(ls);
  // Only groups and vouchers hold rows; WHAT adds no dataset.
  ASSERT_EQ(rows.size(), 2u);
  const Rows& groups = rows.at("groups");
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0]["GPARENT"], "orphan");
  EXPECT_FALSE(groups[0].has("GNAME"));
  EXPECT_EQ(groups[1]["GNAME"], "A");
  EXPECT_EQ(groups[1]["GPARENT"], "P");
  EXPECT_EQ(groups[2]["GNAME"], "B");
  // A new GNAME row takes nothing from the row before it.
  EXPECT_FALSE(groups[2].has("GPARENT"));
  const Rows& vouchers = rows.at("vouchers");
  ASSERT_EQ(vouchers.size(), 1u);  // the record without VDATE merged into the previous row
  EXPECT_EQ(vouchers[0]["VNARR"], "merged");
  EXPECT_TRUE(vouchers[0].has("VAMT"));
  EXPECT_EQ(vouchers[0]["VAMT"], "");  // the last occurrence wins, empty included
}

TEST(Body, OracleBodyRowsEqualsSplitRowsOfLeaves) {
  const std::string body =
      "<ENVELOPE><GRP><AIBGNAME>Sundry &amp; Debtors</AIBGNAME><GPARENT>Current Assets</GPARENT></GRP>"
      "<VCH><VDATE>20240401</VDATE><VAMT>1</VAMT></VCH><GRP><GNAME>B</GNAME></GRP><VCH><vamt>2</vamt></VCH>"
      "<VCH><VDATE>x</VDATE></VCH></ENVELOPE>";
  // The body's second VCH has no VDATE, so its lower-case vamt merges into the first voucher and
  // overwrites 1 with 2; the third VCH has a VDATE of its own and starts a new row.
  datasetRows a = oracle::bodyRows(body), b = oracle::splitRows(oracle::leaves(body));
  ASSERT_EQ(a.size(), b.size());
  for (const auto& [name, rows] : a) {
    const Rows& other = b.at(name);
    ASSERT_EQ(rows.size(), other.size()) << name;
    for (size_t i = 0; i < rows.size(); ++i) {
      for (std::string_view tag : rows.dataset().tags) {
        EXPECT_EQ(rows[i][tag], other[i][tag]) << name << " " << i << " " << tag;
        EXPECT_EQ(rows[i].has(tag), other[i].has(tag)) << name << " " << i << " " << tag;
      }
    }
  }
  // The AIB prefix is dropped and &amp; is unescaped in the row value.
  EXPECT_EQ(a.at("groups")[0]["GNAME"], "Sundry & Debtors");
  EXPECT_EQ(a.at("vouchers")[0]["VAMT"], "2");
}

// The streaming decoder gives the oracle's rows for real bodies in every
// encoding, wherever the chunks are cut.
TEST(Body, StreamingDecoderAgreesWithTheOracleAtEveryCut) {
  const std::string texts[] = {
      "<ENVELOPE>\r\n <GRP><AIBGNAME>Sundry &amp; Debtors</AIBGNAME><GPARENT>Current Assets</GPARENT></GRP>\r\n"
      " <VCH><VDATE>20240401</VDATE><VAMT TYPE=\"Amount\">-1,180.00</VAMT><VNARR>\xE0\xA4\xB9\xE0\xA4\xBF "
      "\xF0\x9F\x98\x80 &#x20B9;5</VNARR></VCH>\r\n <VCH><vamt>2</vamt></VCH><VCH><VDATE>x</VDATE></VCH>\r\n"
      "</ENVELOPE>\r\n",
      "<ENVELOPE><LED><LNAME><![CDATA[A<B> & C]]></LNAME><LPARENT>\x01\x04 Primary\x1F</LPARENT></LED>"
      "<LED><LNAME>x<![CDATA[open</LNAME></LED><GRP><GNAME>after</GNAME></GRP></ENVELOPE>",
      "<ENVELOPE><GRP x<GNAME>c</GNAME><GNAME>d</GNAME></GRP><GRP><GNAME>e</GPARENT><GPARENT>f</GPARENT>"
      "</GRP><1A>x</1A><GNAME >g</GNAME  ></ENVELOPE>",
  };
  for (const std::string& text : texts) {
    // The big-endian forms come from swapping the little-endian bytes, so every encoding carries
    // the same text.
    const std::pair<std::string, std::string> bodies[] = {
        {"UTF-8", text},
        {"UTF-8 marked", "\xEF\xBB\xBF" + text},
        {"UTF-16LE", utf16le(text)},
        {"UTF-16LE marked", "\xFF\xFE" + utf16le(text)},
        {"UTF-16BE", swapped(utf16le(text))},
        {"UTF-16BE marked", "\xFE\xFF" + swapped(utf16le(text))},
        {"percent-encoded", percentEncoded(text)},
    };
    for (const auto& [name, body] : bodies) {
      const std::string want = showRows(oracle::bodyRows(body));
      // A non-empty expectation keeps the comparisons from passing on two empty row sets.
      ASSERT_NE(want, "") << name;
      EXPECT_EQ(showRows(streamed(body, body.size(), 1)), want) << name << ": whole";
      // One byte at a time cuts every UTF-16 unit, UTF-8 sequence and %XX escape in the middle.
      EXPECT_EQ(showRows(streamed(body, 0, 1)), want) << name << ": byte by byte";
      for (size_t cut = 1; cut < body.size(); ++cut) {
        // With size equal to the body length, each cut makes exactly two feeds, the first `cut`
        // bytes and the rest. ASSERT stops at the first bad cut rather than reporting every
        // following one.
        ASSERT_EQ(showRows(streamed(body, cut, body.size())), want) << name << ": cut at " << cut;
      }
    }
  }
}

TEST(Body, StreamingDecoderTellsABodyCutInsideAnElement) {
  const std::string body = "<ENVELOPE><VCH><VNO>1</VNO><VDATE>20240401</VDATE></VCH></ENVELOPE>\r\n  ";
  // Every prefix length from 0 to the whole body is tried. In UTF-16LE, three-byte chunks fall out
  // of step with the two-byte units.
  for (size_t end = 0; end <= body.size(); ++end) {
    for (const std::string& bytes : {body.substr(0, end), utf16le(body.substr(0, end))}) {
      bool inside = false;
      streamed(bytes, 0, 3, &inside);
      EXPECT_EQ(inside, endsInsideElement(bytes)) << body.substr(0, end);
    }
  }
}

// The leaves a data body is mostly made of are counted as elements opened and
// closed without reading them twice; the verdict is the same wherever the chunks are cut.
TEST(Body, StreamingDecoderTellsWhetherEveryElementClosed) {
  const std::pair<const char*, bool> cases[] = {
      {"<ENVELOPE>\r\n <VCH><VNO>1</VNO><VDATE TYPE=\"Date\">20240401</VDATE></VCH>\r\n</ENVELOPE>\r\n", true},
      {"<ENVELOPE><VCH><VNO>1</VNO></VCH>", false},  // cut between two rows: only the root is open
      {"<ENVELOPE><VNO>1</VNO", false},
      {"<VNO>1</VNO></VCH>", false},                 // a close with nothing open
      {"<R><A x/>t</A></R>", false},                 // "/>" opened nothing, so </R> closes nothing
      {"<!-- <A>in</A> --><R/>", false},             // the comment ends at the first ">", </A> is stray
      {"<?xml version=\"1.0\"?><R><A>x</A><B/></R>", true},
      {"<R><A><![CDATA[<B>]]></A></R>", true},
  };
  for (const auto& [text, closed] : cases) {
    for (const std::string& body : {std::string(text), utf16le(text)}) {
      // One feed larger than the body, single bytes, and five-byte pieces, which split UTF-16
      // units.
      for (size_t size : {body.size() + 1, size_t{1}, size_t{5}}) {
        BodyDecoder decoder;
        for (size_t at = 0; at < body.size(); at += size) decoder.feed(std::string_view(body).substr(at, size));
        decoder.finish();
        EXPECT_EQ(decoder.closesEveryElement(), closed) << text << " in pieces of " << size;
      }
    }
  }
}

TEST(Body, AppendKeepsBothRowSets) {
  datasetRows first = oracle::splitRows({{"LNAME", "A"}, {"LGSTIN", "G1"}});
  datasetRows second = oracle::splitRows({{"LNAME", "B"}});
  datasetRows received;
  // Indexing a missing name gives an empty Rows that append can fill.
  Rows& merged = received["ledgers"];
  EXPECT_EQ(merged.size(), 0u);
  merged.append(first.at("ledgers"));
  merged.append(second.at("ledgers"));
  ASSERT_EQ(merged.size(), 2u);
  EXPECT_EQ(merged[0]["LGSTIN"], "G1");
  EXPECT_EQ(merged[1]["LNAME"], "B");
  // The second row keeps only its own tags; LGSTIN from the first row does not carry over.
  EXPECT_FALSE(merged[1].has("LGSTIN"));
}

TEST(Body, EndsInsideElement) {
  struct Case {
    std::string body;
    bool inside;
  };
  const Case cases[] = {
      {"", false},
      {" \r\n", false},
      {"<ENVELOPE><VCH><VNO>1</VNO></VCH></ENVELOPE>\r\n", false},
      {"<A><B/>", false},
      {"<?xml version=\"1.0\"?>", false},
      {"<A><![CDATA[x]]>", false},
      {"%3CA%3Ex%3C%2FA%3E", false},
      {"<ENVELOPE><VCH><VNO>1</VNO><VDATE>2024", true},
      {"<ENVELOPE><VCH><VNO>1</VNO><VDATE>", true},
      {"<ENVELOPE><VCH><VNO>1</VNO></VD", true},
      {"<ENVELOPE><VCH><VNO", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(endsInsideElement(c.body), c.inside) << c.body;
    EXPECT_EQ(endsInsideElement(utf16le(c.body)), c.inside) << "UTF-16LE " << c.body;
    std::string le = utf16le(c.body);
    // Putting a zero byte in front and dropping the last byte turns ASCII UTF-16LE into UTF-16BE:
    // "<\0A\0" becomes "\0<\0A". For the empty body the count wraps to the largest size_t, substr
    // takes the whole empty string, and the body is one zero byte.
    EXPECT_EQ(endsInsideElement(std::string(1, '\0') + le.substr(0, le.size() - 1)), c.inside) << "UTF-16BE " << c.body;
  }
}

TEST(Body, Diag) {
  EXPECT_EQ(diag(""), "received 0 bytes; tags: none");
  EXPECT_EQ(diag("hello world"), "received 11 bytes; tags: none; body starts: hello world");
  // The byte count is the raw length, 16; the excerpt trims the ends and collapses each run of
  // blanks, CR, LF and tab to one space.
  EXPECT_EQ(diag(" hello\r\n\t world "), "received 16 bytes; tags: none; body starts: hello world");
  // The excerpt stops at 120 characters.
  EXPECT_EQ(diag(std::string(200, 'x')), "received 200 bytes; tags: none; body starts: " + std::string(120, 'x'));
  // leaveOut drops the excerpt and keeps the byte count and tags.
  EXPECT_EQ(diag("sk-key", Excerpt::leaveOut), "received 6 bytes; tags: none");
  std::string body;
  // Fifteen tags, A to O, each followed by another A leaf: A is listed once, in order of first
  // appearance, the list stops after twelve names, and no excerpt follows once tags are found.
  for (char c = 'A'; c < 'A' + 15; ++c) body += std::string("<") + c + ">v</" + c + "><A>again</A>";
  EXPECT_EQ(diag(body), "received " + std::to_string(body.size()) + " bytes; tags: A,B,C,D,E,F,G,H,I,J,K,L");
}

}  // namespace

}  // namespace hisabot::intake
