// What an endpoint handler is given and answers, independent of the HTTP server.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

// Query keys to their values in the order given.
using Query = std::map<std::string, std::vector<std::string>>;

// The first value of a key, or empty text when the key is absent.
std::string queryValue(const Query& query, const std::string& key);
// "a=1&b=x+y": percent-decoded, "+" read as a blank; malformed pairs skipped.
Query parseQuery(std::string_view raw);

struct HttpRequest {
  std::string method;
  std::string path;
  std::map<std::string, std::string> headers;  // names in lower case
  Query query;
  std::string body;

  std::string header(const std::string& lowerName) const;
};

struct HttpReply {
  int status = 200;
  std::string contentType;
  std::string body;
};

// How a request body arrived: whole, stopped at the size limit, or broken off by the peer.
enum class BodyEnd { whole, overLimit, broken };

// A body taken chunk by chunk as it arrives, for endpoints whose bodies are
// too large to hold whole.
class BodySink {
 public:
  virtual ~BodySink() = default;
  virtual void take(std::string_view chunk) = 0;
  // The reply, once the body ended; a body that did not arrive whole says how.
  virtual std::string finish(BodyEnd end, const Query& query) = 0;
};
