// Differential test: the hand-written scanner finds exactly the leaf matches RE2 finds.
#include "testing/leaf_scan.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <random>

#include "base/utf8.h"

namespace hisabot::oracle {

namespace {

struct Found {
  size_t begin, end;  // byte offsets; for UTF-16 scans, unit offsets are not compared
  std::string open, content, close;
  bool operator==(const Found& o) const { return open == o.open && content == o.content && close == o.close; }
};

// The offsets are part of the rendered text, so comparing two renderings checks UTF-8 offsets as
// well as groups, and a failure prints both lists readably.
std::string show(const std::vector<Found>& fs) {
  std::string s;
  for (const Found& f : fs) s += "[" + std::to_string(f.begin) + "," + std::to_string(f.end) + ")" + f.open + "|" + f.content + "|" + f.close + " ";
  return s;
}

std::vector<Found> withRe2(std::string_view text) {
  static const RE2 pattern(R"(<([A-Za-z_][\w.\-]*)(?:\s[^>]*)?>([^<]*)</([A-Za-z_][\w.\-]*)\s*>)");
  std::vector<Found> out;
  re2::StringPiece input(text.data(), text.size()), g[4];
  size_t pos = 0;
  // Every match is at least seven bytes long, as in "<a></a>", so pos always advances and the loop
  // ends.
  while (pos <= text.size() && pattern.Match(input, pos, text.size(), RE2::UNANCHORED, g, 4)) {
    size_t begin = g[0].data() - text.data();
    out.push_back({begin, begin + g[0].size(), std::string(g[1]), std::string(g[2]), std::string(g[3])});
    pos = begin + g[0].size();
  }
  return out;
}

std::vector<Found> withScanner(std::string_view text) {
  std::vector<Found> out;
  LeafScanner<Utf8Units> scanner(Utf8Units{text});
  LeafMatch m;
  auto part = [&](size_t b, size_t e) { return std::string(text.substr(b, e - b)); };
  while (scanner.next(m)) {
    out.push_back({m.begin, m.end, part(m.openBegin, m.openEnd), part(m.contentBegin, m.contentEnd),
                   part(m.closeBegin, m.closeEnd)});
  }
  return out;
}

// The same text as UTF-16, scanned in place in the given byte order.
template <bool BigEndian>
std::vector<Found> withUtf16Scanner(std::string_view text) {
  // The UTF-8 text is re-encoded as UTF-16, with code points from 0x10000 up split into a
  // surrogate pair: U+1F600 leaves 0xF600, whose top bits 0x3D give 0xD83D and whose low ten bits
  // 0x200 give 0xDE00.
  std::string bytes;
  for (size_t i = 0; i < text.size();) {
    Rune r = decodeRune(text, i);
    i += r.width;
    auto unit = [&](uint32_t u) {
      char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
      bytes += BigEndian ? hi : lo;
      bytes += BigEndian ? lo : hi;
    };
    if (r.cp >= 0x10000) {
      unit(0xD800 + ((r.cp - 0x10000) >> 10));
      unit(0xDC00 + ((r.cp - 0x10000) & 0x3FF));
    } else {
      unit(r.cp);
    }
  }
  Utf16Units<BigEndian> units{bytes};
  std::vector<Found> out;
  LeafScanner<Utf16Units<BigEndian>> scanner(units);
  LeafMatch m;
  // The groups are turned from unit offsets back into text so that they compare with RE2's UTF-8
  // groups.
  auto part = [&](size_t b, size_t e) { return utf16Text(std::string_view(bytes).substr(2 * b, 2 * (e - b)), BigEndian); };
  while (scanner.next(m)) {
    out.push_back({m.begin, m.end, part(m.openBegin, m.openEnd), part(m.contentBegin, m.contentEnd),
                   part(m.closeBegin, m.closeEnd)});
  }
  return out;
}

// Four checks are made: the UTF-8 scanner with offsets against RE2, countLeaves against RE2's
// count, then both UTF-16 byte orders on their groups alone.
void expectSame(std::string_view text, const std::string& label) {
  std::vector<Found> want = withRe2(text), got = withScanner(text);
  // Only the first 300 bytes of the text are printed, so that the multi-megabyte cases keep the
  // message short.
  ASSERT_EQ(show(got), show(want)) << label << ": " << text.substr(0, 300);
  EXPECT_EQ(countLeaves(text), want.size()) << label;
  ASSERT_TRUE(withUtf16Scanner<false>(text) == want) << label << " as UTF-16LE";
  ASSERT_TRUE(withUtf16Scanner<true>(text) == want) << label << " as UTF-16BE";
}

TEST(LeafScan, AdversarialCases) {
  const char* cases[] = {
      "",
      "<",
      "<a>",
      "<a>x</a>",
      "<a >x</a \t\r\n>",
      "<a\tk=\"v\" j='<'>x</a>",
      "<a x<b>c</b>",
      "<a <b>c</b><d>e</d>",
      "<a>x</b>",
      "<a>x</a y>",
      "<a>x</ a>",
      "<a.b-c_1>x</a.b-c_1>",
      "<-a>x</-a><.a>y</.a><1a>z</1a>",
      "<a/>x</a>",
      "<a\v>x</a>",
      "<a>x<b>y</b></a>",
      "<a>x</a<b>y</b>",
      "<<<<a>>>x</a>>>",
      "<a><![CDATA[<b>]]></a>",
      "<a x=\"1\">\xE0\xA4\x95\xE0\xA4\xBE</a>",
      "<a>\xC3\xA9</a\xC3\xA9>",
      "</a><a></a></a>",
      "<a b>c</a d><e f>g</e>",
      "<a\n\n>line\nbreak</a\n>",
  };
  for (const char* c : cases) expectSame(c, "case");
}

// Each text is a shape that rescanning would make quadratic. "<a " repeated needs a '>' search per
// opening, which the remembered Finder answers once. The long closing name sits after a shared
// '<', which closingEnd parses once.
TEST(LeafScan, LongAdversarialRunsStayLinear) {
  const std::pair<const char*, std::string> cases[] = {
      {"many opens", std::string(2'000'000, '<')},
      {"opens with spaces", [] {
         std::string s;
         while (s.size() < 2'000'000) s += "<a ";
         return s;
       }()},
      {"attributes without >", "<a " + std::string(2'000'000, 'x')},
      {"opens then a long content", [] {
         std::string s;
         while (s.size() < 1'000'000) s += "<a <b ";
         return s + ">" + std::string(1'000'000, 'y');
       }()},
      {"long closing name after many opens", [] {
         std::string s;
         while (s.size() < 1'000'000) s += "<a ";
         // No '>' follows the closing name, so every opening reaches the same incomplete closing
         // tag and none matches.
         return s + ">x</" + std::string(1'000'000, 'b') + " ";
       }()},
      {"one huge name", "<" + std::string(1'000'000, 'n') + ">v</" + std::string(1'000'000, 'n') + ">"},
      {"ten thousand tiny leaves", [] {
         std::string s;
         for (int i = 0; i < 100'000; ++i) s += "<a>b</a>";
         return s;
       }()},
  };
  for (const auto& [label, text] : cases) expectSame(text, label);
}

// The fixed seed makes any failing text reproducible by its iteration number. Each text has 0 to
// 39 pieces.
TEST(LeafScan, RandomTextsFromMarkupPieces) {
  const char* pieces[] = {"<", ">", "</", "/", "a", "B", "_", ".", "-", "1", " ", "\t", "\n", "\r", "x=\"",
                          "\"", "<a>", "</a>", "<A ", "</A >", "<![CDATA[", "]]>", "&amp;", "\xE0\xA4\x95"};
  std::mt19937 rng(20240401);
  for (int iter = 0; iter < 20000; ++iter) {
    std::string text;
    int n = static_cast<int>(rng() % 40);
    for (int i = 0; i < n; ++i) text += pieces[rng() % std::size(pieces)];
    expectSame(text, "random " + std::to_string(iter));
  }
}

// The body mixes leaves with attributes, "</vamts>", whose name differs from its opening (the
// pattern allows that), and CDATA whose inner '<' stops the VNARR leaf from matching. The date
// ends in 1 to 9 from i % 9 + 1.
TEST(LeafScan, GeneratedTallyBody) {
  std::string body = "<ENVELOPE>\r\n";
  for (int i = 0; i < 2000; ++i) {
    body += " <VCH>\r\n  <VDATE TYPE=\"Date\">2024040" + std::to_string(i % 9 + 1) + "</VDATE>\r\n";
    body += "  <VPARTY>Ravi &amp; Sons " + std::to_string(i) + "</VPARTY>\r\n";
    body += "  <VAMTS>1,00,000.00 Dr</vamts>\r\n  <VNARR><![CDATA[a<b]]></VNARR>\r\n </VCH>\r\n";
  }
  expectSame(body + "</ENVELOPE>", "generated");
}

}  // namespace

}  // namespace hisabot::oracle
