/*
 * Reads query strings into a map of keys to their values and hands out first values and headers as
 * text, empty when missing.
 */
#include "base/request.h"

#include "base/text.h"

std::string queryValue(const Query& query, const std::string& key) {
  auto it = query.find(key);
  return it == query.end() || it->second.empty() ? "" : it->second.front();
}

Query parseQuery(std::string_view raw) {
  Query query;
  while (!raw.empty()) {
    auto amp = raw.find('&');
    std::string_view pair = raw.substr(0, amp);
    raw = amp == std::string_view::npos ? std::string_view() : raw.substr(amp + 1);
    // A pair holding ';' is dropped whole, as is an empty pair from "&&" or a trailing "&".
    if (pair.empty() || pair.find(';') != std::string_view::npos) continue;
    auto eq = pair.find('=');
    std::string key, value;
    if (!percentDecode(pair.substr(0, eq), key)) continue;
    // A key without '=' gets an empty value, and a bad escape drops the pair: "a=1&b&c=%zz" gives
    // a:["1"], b:[""].
    if (eq != std::string_view::npos && !percentDecode(pair.substr(eq + 1), value)) continue;
    query[key].push_back(value);
  }
  return query;
}

std::string HttpRequest::header(const std::string& lowerName) const {
  auto it = headers.find(lowerName);
  return it == headers.end() ? "" : it->second;
}
