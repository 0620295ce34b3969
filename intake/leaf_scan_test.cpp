// Differential test: the hand-written scanner finds exactly the leaf matches RE2 finds.
#include "intake/leaf_scan.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <random>

namespace {

struct Found {
  size_t begin, end;
  std::string_view open, content, close;
  bool operator==(const Found&) const = default;
};

std::vector<Found> withRe2(std::string_view text) {
  static const RE2 pattern(R"(<([A-Za-z_][\w.\-]*)(?:\s[^>]*)?>([^<]*)</([A-Za-z_][\w.\-]*)\s*>)");
  std::vector<Found> out;
  re2::StringPiece input(text.data(), text.size()), g[4];
  size_t pos = 0;
  while (pos <= text.size() && pattern.Match(input, pos, text.size(), RE2::UNANCHORED, g, 4)) {
    size_t begin = g[0].data() - text.data();
    out.push_back({begin, begin + g[0].size(), {g[1].data(), g[1].size()}, {g[2].data(), g[2].size()},
                   {g[3].data(), g[3].size()}});
    pos = begin + g[0].size();
  }
  return out;
}

std::vector<Found> withScanner(std::string_view text) {
  std::vector<Found> out;
  LeafScanner scanner(text);
  LeafMatch m;
  while (scanner.next(m)) out.push_back({m.begin, m.end, m.open, m.content, m.close});
  return out;
}

void expectSame(std::string_view text, const std::string& label) {
  std::vector<Found> want = withRe2(text), got = withScanner(text);
  ASSERT_EQ(got.size(), want.size()) << label << ": " << text.substr(0, 300);
  for (size_t i = 0; i < want.size(); ++i) {
    ASSERT_TRUE(got[i] == want[i]) << label << " match " << i << ": " << text.substr(0, 300);
  }
  EXPECT_EQ(countLeaves(text), want.size()) << label;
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
