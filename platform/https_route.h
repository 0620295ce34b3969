// Routing rules of the WinHTTP client, kept portable so they are tested on every build:
// where a redirect leads and whether a host goes around the proxy.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The absolute address a Location header names, read against the address that
// answered ("https://h:443/a/b"): absolute, scheme-relative, host-relative or
// path-relative. The fragment of neither is kept.
std::string resolveLocation(std::string_view base, std::string_view location);

// Whether NO_PROXY (comma-separated; "*" for all; a name covers its subdomains,
// a leading dot is ignored; an entry may carry ":port") exempts the host.
bool bypassesProxy(std::string_view host, int port, std::string_view noProxy);

}  // namespace platform
