// One HTTP POST as Tally makes it for a Remote Request.
#pragma once

#include <string>

#include "base/err.h"

namespace hisabot::standin {

// Posts `body` to an http:// address and returns the reply body whatever its
// status, as Tally hands any reply to its XML reader; fails only when no reply arrives.
Res<std::string> postTo(const std::string& url, const std::string& body, const std::string& contentType);

}  // namespace hisabot::standin
