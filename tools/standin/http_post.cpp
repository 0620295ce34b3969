// The stand-in's HTTP client, over cpp-httplib.
#include "tools/standin/http_post.h"

#include <httplib.h>

namespace hisabot::standin {

Res<std::string> postTo(const std::string& url, const std::string& body, const std::string& contentType) {
  const std::string scheme = "http://";
  if (url.rfind(scheme, 0) != 0) return errorf("not an http address: " + url);
  size_t slash = url.find('/', scheme.size());
  std::string host = url.substr(0, slash);
  std::string target = slash == std::string::npos ? "/" : url.substr(slash);
  httplib::Client client(host);
  // A year of vouchers takes a while to load; Tally itself waits for the reply.
  client.set_read_timeout(600, 0);
  client.set_write_timeout(600, 0);
  auto reply = client.Post(target, body, contentType);
  if (!reply) return errorf("no reply from " + host + ": " + httplib::to_string(reply.error()));
  return reply->body;
}

}  // namespace hisabot::standin
