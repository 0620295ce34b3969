// The linear-time JSON reader gives what nlohmann's own ordered parser gives.
#include "base/json_util.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

// Inputs with repeated names, a trailing comma, a missing colon, an unclosed array, empty text and
// two values check that both parsers fail together and that successes dump the same text, so order
// and last-value-wins match.
TEST(ParseJson, SameValueAndOrderAsTheLibrarysParser) {
  for (std::string text : {
           R"({"b":1,"a":{"y":[2,{"q":null,"p":true}],"x":-1.5e3},"c":"t\u00e9","d":18446744073709551615})",
           R"({"a":1,"b":{"k":2},"a":3,"b":4,"A":5})",
           R"([{"x":1,"x":{"y":1,"y":2}},[],{}])",
           R"("just text")",
           R"({"a":1,})",
           R"({"a" 1})",
           "{\"a\":[1,2}",
           "",
           "1 2",
       }) {
    std::string error;
    ojson ours = parseJson(text, &error);
    ojson theirs = ojson::parse(text, nullptr, false);
    ASSERT_EQ(ours.is_discarded(), theirs.is_discarded()) << text;
    // A failure must leave a message and a success none.
    EXPECT_EQ(ours.is_discarded(), !error.empty()) << text;
    if (!ours.is_discarded()) {
      EXPECT_EQ(ours.dump(), theirs.dump()) << text;
    }
  }
}

TEST(ParseJson, ManyMembersKeepTheirOrder) {
  std::string text = "{";
  // Keys go in descending order, so the first key is k20000 and the last value 1, checking that
  // the order is kept rather than sorted.
  for (int i = 20000; i > 0; --i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + (i > 1 ? "," : "}");
  ojson object = parseJson(text);
  ASSERT_EQ(object.size(), 20000u);
  EXPECT_EQ(object.begin().key(), "k20000");
  EXPECT_EQ(object.back(), 1);
}
