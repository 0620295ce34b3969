// Redirect targets and NO_PROXY matching for the WinHTTP client.
#include "platform/https_route.h"

#include <cctype>
#include <string>

namespace platform {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string_view withoutFragment(std::string_view s) { return s.substr(0, s.find('#')); }

}  // namespace

std::string resolveLocation(std::string_view base, std::string_view location) {
  location = withoutFragment(trim(location));
  auto schemeEnd = base.find("://");
  std::string_view scheme = base.substr(0, schemeEnd);
  auto pathStart = base.find('/', schemeEnd + 3);
  std::string_view origin = base.substr(0, pathStart);
  std::string_view path = pathStart == std::string_view::npos ? "/" : base.substr(pathStart);
  path = path.substr(0, path.find_first_of("?#"));

  if (location.find("://") != std::string_view::npos &&
      location.find("://") < location.find_first_of("/?")) {
    return std::string(location);
  }
  if (location.substr(0, 2) == "//") return std::string(scheme) + ":" + std::string(location);
  if (!location.empty() && location.front() == '/') return std::string(origin) + std::string(location);
  if (location.empty()) return std::string(withoutFragment(base));
  if (location.front() == '?') return std::string(origin) + std::string(path) + std::string(location);
  return std::string(origin) + std::string(path.substr(0, path.rfind('/') + 1)) + std::string(location);
}

bool bypassesProxy(std::string_view host, int port, std::string_view noProxy) {
  std::string name = lower(host);
  if (name.size() > 1 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
  while (!noProxy.empty()) {
    auto comma = noProxy.find(',');
    std::string entry = lower(trim(noProxy.substr(0, comma)));
    noProxy = comma == std::string_view::npos ? "" : noProxy.substr(comma + 1);
    if (entry == "*") return true;
    auto colon = entry.rfind(':');
    if (colon != std::string::npos && entry.find(']') == std::string::npos && entry.find(':') == colon) {
      if (entry.substr(colon + 1) != std::to_string(port)) continue;
      entry.resize(colon);
    }
    if (entry.size() > 1 && entry.front() == '[' && entry.back() == ']') entry = entry.substr(1, entry.size() - 2);
    if (!entry.empty() && entry.front() == '.') entry.erase(0, 1);
    if (entry.empty()) continue;
    if (name == entry) return true;
    if (name.size() > entry.size() && name.compare(name.size() - entry.size(), entry.size(), entry) == 0 &&
        name[name.size() - entry.size() - 1] == '.') {
      return true;
    }
  }
  return false;
}

}  // namespace platform
