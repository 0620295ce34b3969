// What a request looked like on the wire, for log.txt: one user's log of the first request on each
// path tells us what a real TallyPrime sends.
#pragma once

#include <set>
#include <string>
#include <string_view>

#include "base/mutex.h"

namespace hisabot::bridge {

// The body bytes the description reads.
inline constexpr size_t kFactsHeadBytes = 4096;

struct WireRequest {
  std::string_view path, method, contentType, contentLength;
  bool chunked = false;
  std::string_view head;  // the first bytes of the body, at most kFactsHeadBytes
};

// One line: method, Content-Type, Content-Length or chunked, the encoding with its byte-order mark,
// the root element and the wrappers under it, and the line ends.
std::string transportFacts(const WireRequest& r);

// The paths already described since the bridge started.
class FirstRequests {
 public:
  // True for the first request on `path`, false after.
  bool first(const std::string& path) EXCLUDES(mutex_);

 private:
  Mutex mutex_;
  std::set<std::string> seen_ GUARDED_BY(mutex_);
};

}  // namespace hisabot::bridge
