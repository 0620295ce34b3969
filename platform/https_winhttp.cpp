// The HTTPS client on WinHTTP (Windows): the system's certificate store, proxies from the environment.
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include "base/text.h"
#include "platform/https_route.h"
#include "platform/win32_text.h"

namespace hisabot::platform {
namespace {

// WinHTTP's own text for its error codes, lower-case and without the full stop.
Err winhttpErr(DWORD code) {
  // A timeout gets its own text and ErrKind so callers can tell it apart; every other code takes
  // WinHTTP's message.
  if (code == ERROR_WINHTTP_TIMEOUT) return errorf("the time limit was reached", ErrKind::timeout);
  wchar_t* text = nullptr;
  // WinHTTP's codes are in winhttp.dll's message table, so that module is searched along with the
  // system table. FormatMessageW allocates the text itself, and LocalFree below releases it.
  DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE |
                                 FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                             ::GetModuleHandleW(L"winhttp.dll"), code, 0, reinterpret_cast<wchar_t*>(&text), 0,
                             nullptr);
  // n counts the wide characters written; zero means no text was found, and the code's number is
  // used instead.
  std::string message = n ? wideToUtf8(std::wstring_view(text, n)) : "winhttp error " + std::to_string(code);
  if (text) ::LocalFree(text);
  // System messages end in a full stop and CR LF. Trimming those, then lowering, turns "The server
  // name or address could not be resolved.\r\n" into "the server name or address could not be
  // resolved".
  while (!message.empty() && std::string_view("\r\n. ").find(message.back()) != std::string_view::npos) {
    message.pop_back();
  }
  return errorf(lowerAscii(message));
}

// Reads the thread's last error when called, so it must follow the failing WinHTTP call before
// anything else can change that code.
Err lastWinhttpErr() { return winhttpErr(::GetLastError()); }

// Owns one WinHTTP handle and closes it once on destruction; copying is deleted so no second owner
// closes it again. A null handle closes nothing.
class Internet {
 public:
  explicit Internet(HINTERNET h = nullptr) : h_(h) {}
  ~Internet() {
    if (h_) ::WinHttpCloseHandle(h_);
  }
  Internet(const Internet&) = delete;
  Internet& operator=(const Internet&) = delete;
  HINTERNET get() const { return h_; }

 private:
  HINTERNET h_;
};

// Holds the parts WinHTTP's calls need: host and port for the connection, and target for the
// request line.
struct ParsedUrl {
  std::string scheme, host, userinfo, target;  // target: path and query
  INTERNET_PORT port = 0;
};

// WinHttpCrackUrl leaves a part's pointer null when the part is absent, which becomes an empty
// string.
std::string part(const wchar_t* text, DWORD length) {
  return text ? wideToUtf8(std::wstring_view(text, length)) : std::string();
}

Res<ParsedUrl> parseUrl(std::string_view url) {
  // WinHTTP knows only its own schemes; name any other the way the caller can act on.
  auto schemeEnd = url.find("://");
  if (schemeEnd != std::string_view::npos) {
    std::string scheme = lowerAscii(std::string(url.substr(0, schemeEnd)));
    if (scheme != "http" && scheme != "https") return errorf("unsupported protocol scheme \"" + scheme + "\"");
  }
  std::wstring wide = utf8ToWide(url);
  URL_COMPONENTS c{};
  c.dwStructSize = sizeof c;
  // A nonzero length, here -1, asks WinHttpCrackUrl for pointers into wide instead of copies, so
  // every part is read out below while wide still lives.
  c.dwSchemeLength = c.dwHostNameLength = c.dwUserNameLength = c.dwPasswordLength = c.dwUrlPathLength =
      c.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!::WinHttpCrackUrl(wide.c_str(), static_cast<DWORD>(wide.size()), 0, &c)) {
    Err failed = lastWinhttpErr();  // before the text below allocates
    return wrapErr("parse \"" + std::string(url) + "\": ", std::move(failed));
  }
  ParsedUrl p;
  p.scheme = lowerAscii(part(c.lpszScheme, c.dwSchemeLength));
  p.host = lowerAscii(part(c.lpszHostName, c.dwHostNameLength));
  if (p.host.empty()) return errorf("parse \"" + std::string(url) + "\": no host");
  if (c.dwUserNameLength) {
    p.userinfo = part(c.lpszUserName, c.dwUserNameLength) + ":" + part(c.lpszPassword, c.dwPasswordLength);
  }
  // WinHttpCrackUrl fills in the scheme's default port, 80 or 443, when the URL names none.
  p.port = c.nPort;
  std::string fragmentless = part(c.lpszExtraInfo, c.dwExtraInfoLength);
  // The extra info holds the query and any fragment. A fragment is never sent, so "/v1/m?x=1#top"
  // gives the target "/v1/m?x=1".
  p.target = part(c.lpszUrlPath, c.dwUrlPathLength) + fragmentless.substr(0, fragmentless.find('#'));
  if (p.target.empty() || p.target[0] != '/') p.target.insert(0, "/");
  return p;
}

// Points the request at the hop's proxy, if it has one.
Err applyProxy(HINTERNET request, std::string proxy) {
  if (proxy.empty()) return {};
  if (proxy.find("://") == std::string::npos) proxy = "http://" + proxy;
  auto parsed = parseUrl(proxy);
  if (!parsed.ok()) return wrapErr("proxy: ", parsed.error());
  // The server string is rebuilt from scheme, host and port alone; any user and password go
  // through the separate options below.
  std::wstring server = utf8ToWide(parsed.value().scheme + "://" + parsed.value().host + ":" + std::to_string(parsed.value().port));
  WINHTTP_PROXY_INFO info{WINHTTP_ACCESS_TYPE_NAMED_PROXY, server.data(), nullptr};
  if (!::WinHttpSetOption(request, WINHTTP_OPTION_PROXY, &info, sizeof info)) return lastWinhttpErr();
  if (!parsed.value().userinfo.empty()) {
    // The user is the text before the first colon and the password is everything after it, so
    // "u:p:q" gives "u" and "p:q".
    std::string user = parsed.value().userinfo.substr(0, parsed.value().userinfo.find(':'));
    std::string pass = parsed.value().userinfo.substr(user.size() + 1);
    std::wstring wuser = utf8ToWide(user), wpass = utf8ToWide(pass);
    ::WinHttpSetOption(request, WINHTTP_OPTION_PROXY_USERNAME, wuser.data(), static_cast<DWORD>(wuser.size()));
    ::WinHttpSetOption(request, WINHTTP_OPTION_PROXY_PASSWORD, wpass.data(), static_cast<DWORD>(wpass.size()));
  }
  return {};
}

void setTimeLimit(HINTERNET request, std::chrono::milliseconds remaining) {
  // WinHTTP takes int milliseconds, where 0 means no limit. The clamp keeps a spent or negative
  // remainder at 1 ms, so an exhausted deadline never turns into an unlimited wait.
  int ms = static_cast<int>(std::clamp<long long>(remaining.count(), 1, 0x7FFFFFFF));
  ::WinHttpSetTimeouts(request, ms, ms, ms, ms);
  // The wait for the response is a separate option, given the same limit.
  DWORD response = static_cast<DWORD>(ms);
  ::WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &response, sizeof response);
}

// Joins the headers into one CR LF block. Credentials are added only when the hop may carry them.
std::wstring headerBlock(const HttpsRequest& req, bool withCredentials) {
  std::string block;
  for (const auto& [name, value] : req.headers) block += name + ": " + value + "\r\n";
  if (withCredentials) {
    for (const auto& [name, value] : req.credentials) block += name + ": " + value + "\r\n";
  }
  return utf8ToWide(block);
}

using Clock = HttpsClock;

// Negative once the deadline has passed; callers check or clamp that.
std::chrono::milliseconds until(Clock::time_point deadline) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
}

// The first query, with no buffer, asks only for the size in bytes and fails with
// ERROR_INSUFFICIENT_BUFFER. Any other outcome, such as no Location header, gives "".
std::string locationOf(HINTERNET request) {
  DWORD size = 0;
  ::WinHttpQueryHeaders(request, WINHTTP_QUERY_LOCATION, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &size,
                        WINHTTP_NO_HEADER_INDEX);
  if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return "";
  std::wstring value(size / sizeof(wchar_t), L'\0');
  if (!::WinHttpQueryHeaders(request, WINHTTP_QUERY_LOCATION, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &size,
                             WINHTTP_NO_HEADER_INDEX)) {
    return "";
  }
  // On success size is the byte count without the terminating null, so the resize trims it.
  value.resize(size / sizeof(wchar_t));
  return wideToUtf8(value);
}

// Reads the body up to the cap; a break after the headers keeps what arrived.
std::string readBody(HINTERNET request, size_t maxReply, Clock::time_point deadline) {
  std::string body;
  char buf[16384];
  // Each read asks only for what the cap leaves, so the body never passes maxReply; a cap of 1000
  // allows at most one 1000-byte read.
  while (body.size() < maxReply) {
    auto remaining = until(deadline);
    if (remaining.count() <= 0) break;
    // The limit is set to what remains before every read, so all reads share one deadline instead
    // of each getting the full limit.
    setTimeLimit(request, remaining);
    DWORD n = 0;
    DWORD want = static_cast<DWORD>(std::min(sizeof buf, maxReply - body.size()));
    // A failed read, a timeout included, ends the loop like the end of the body: the bytes already
    // read are returned, not an error.
    if (!::WinHttpReadData(request, buf, want, &n) || n == 0) break;
    body.append(buf, n);
  }
  return body;
}

}  // namespace

// One WinHTTP session, which pools its connections and is safe across threads.
class HttpsConnections {
 public:
  // Null when WinHttpOpen failed, which sendHop checks before any request.
  HINTERNET session() const { return session_.get(); }

 private:
  // The session is opened without a proxy, and applyProxy sets each request's proxy itself.
  const Internet session_{
      ::WinHttpOpen(L"Hisabot", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0)};
};

HttpsClient::HttpsClient(Proxies proxies)
    : proxies_(std::move(proxies)), connections_(std::make_unique<HttpsConnections>()) {}
HttpsClient::~HttpsClient() = default;

// Yields the lower-cased scheme and host and the port, with a default port filled in, so the
// origins of two URLs compare by value.
Res<UrlOrigin> parseOrigin(std::string_view url) {
  auto p = parseUrl(url);
  if (!p.ok()) return p.error();
  return UrlOrigin{p.value().scheme, p.value().host, p.value().port};
}

// Sends one hop and returns its status, its Location resolved against the hop's URL, and its body.
// WinHTTP's own redirects are disabled below, so each redirect comes back to the caller as a
// reply.
Res<HopReply> sendHop(HttpsConnections& connections, const HttpsRequest& req, const Hop& hop,
                      Clock::time_point deadline) {
  HINTERNET session = connections.session();
  if (!session) return errorf("the HTTP client could not be started");
  auto parsed = parseUrl(hop.url);
  if (!parsed.ok()) return parsed.error();
  const ParsedUrl& where = parsed.value();
  Internet connection(::WinHttpConnect(session, utf8ToWide(where.host).c_str(), where.port, 0));
  if (!connection.get()) return lastWinhttpErr();
  DWORD flags = where.scheme == "https" ? WINHTTP_FLAG_SECURE : 0;
  Internet request(::WinHttpOpenRequest(connection.get(), utf8ToWide(hop.method).c_str(),
                                        utf8ToWide(where.target).c_str(), nullptr, WINHTTP_NO_REFERER,
                                        WINHTTP_DEFAULT_ACCEPT_TYPES, flags));
  if (!request.get()) return lastWinhttpErr();
  DWORD noRedirects = WINHTTP_DISABLE_REDIRECTS;
  ::WinHttpSetOption(request.get(), WINHTTP_OPTION_DISABLE_FEATURE, &noRedirects, sizeof noRedirects);
  if (Err e = applyProxy(request.get(), hop.proxy)) return e;
  setTimeLimit(request.get(), until(deadline));

  std::wstring headers = headerBlock(req, hop.withCredentials);
  // WinHttpSendRequest's body parameter is non-const, hence the cast.
  auto* body = hop.hasBody ? const_cast<char*>(hop.body.data()) : WINHTTP_NO_REQUEST_DATA;
  auto length = static_cast<DWORD>(hop.hasBody ? hop.body.size() : 0);
  // The length is passed both as the optional data and as the total, so the whole body goes in
  // this one call.
  if (!::WinHttpSendRequest(request.get(), headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
                            static_cast<DWORD>(headers.size()), body, length, length, 0) ||
      !::WinHttpReceiveResponse(request.get(), nullptr)) {
    return lastWinhttpErr();
  }
  // WINHTTP_QUERY_FLAG_NUMBER returns the status as a DWORD instead of text.
  DWORD status = 0, size = sizeof status;
  ::WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                        WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
  HopReply r;
  r.status = static_cast<int>(status);
  std::string location = locationOf(request.get());
  // The base names the port explicitly, so a relative Location like "/land" resolves to the same
  // host and port.
  std::string base = where.scheme + "://" + where.host + ":" + std::to_string(where.port) + where.target;
  if (!location.empty()) r.location = resolveLocation(base, location);
  // The body is read for every status, a redirect included, and reading stops at the cap, the
  // deadline or the end.
  r.body = readBody(request.get(), req.maxReply, deadline);
  return r;
}

}  // namespace hisabot::platform
