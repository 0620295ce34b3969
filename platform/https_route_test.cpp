// Tests of redirect resolution and NO_PROXY matching.
#include "platform/https_route.h"

#include <gtest/gtest.h>

namespace hisabot::platform {
namespace {

TEST(HttpsRoute, ResolvesEveryFormOfLocation) {
  const std::string base = "https://api.example.com:443/v1/chat/completions?x=1";
  struct Case {
    std::string location, want;
  } cases[] = {
      {"https://other.example.org/a", "https://other.example.org/a"},
      {"//cdn.example.net/b", "https://cdn.example.net/b"},
      {"/v2/models", "https://api.example.com:443/v2/models"},
      {"models?page=2#top", "https://api.example.com:443/v1/chat/models?page=2"},
      {"?page=3", "https://api.example.com:443/v1/chat/completions?page=3"},
      {"/next?u=http://x", "https://api.example.com:443/next?u=http://x"},
  };
  for (const Case& c : cases) EXPECT_EQ(resolveLocation(base, c.location), c.want) << c.location;
  EXPECT_EQ(resolveLocation("http://h", "a"), "http://h/a");
}

TEST(HttpsRoute, NoProxyCoversNamesTheirSubdomainsAndPorts) {
  struct Case {
    std::string host;
    int port;
    std::string noProxy;
    bool bypass;
  } cases[] = {
      {"api.groq.com", 443, "*", true},
      {"api.groq.com", 443, "groq.com", true},
      {"api.groq.com", 443, " .groq.com ,x", true},
      {"notgroq.com", 443, "groq.com", false},
      {"API.GROQ.COM", 443, "Groq.Com", true},
      {"api.groq.com", 443, "groq.com:8443", false},
      {"api.groq.com", 8443, "groq.com:8443", true},
      {"::1", 80, "[::1]", true},
      {"example.com", 443, "", false},
      {"example.com", 443, ",,", false},
  };
  for (const Case& c : cases) EXPECT_EQ(bypassesProxy(c.host, c.port, c.noProxy), c.bypass) << c.host << " " << c.noProxy;
}

}  // namespace
}  // namespace hisabot::platform
