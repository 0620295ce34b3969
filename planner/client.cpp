// JSON over HTTPS to the providers, their model lists and the automatic model choice.
#include "planner/client.h"

#include <nlohmann/json.hpp>
#include <re2/re2.h>

#include <algorithm>
#include <cctype>

#include "base/text.h"
#include "base/utf8.h"
#include "planner/reply_json.h"

namespace hisabot::planner {

namespace {

constexpr size_t kMaxReply = 8 << 20;
constexpr size_t kErrorBodyCut = 300;
// Enough of a reply that is not JSON for log.txt to show what came back.
constexpr size_t kLoggedReplyChars = 2000;

const RE2& modelFilter() {
  static const RE2 pattern(
      "(?i)whisper|embed|guard|tts|rerank|image|audio|ocr|moderation|speech|vision-preview|transcri|imagen|veo|aqa|"
      "nano-banana|live|robotics|computer-use");
  return pattern;
}

// Replaces `secret` in any letter case.
void replaceAllFolded(std::string& text, std::string_view secret, std::string_view with) {
  if (secret.empty()) return;
  const std::string needle = lowerAscii(secret);
  std::string folded = lowerAscii(text);
  for (size_t at = folded.find(needle); at != std::string::npos; at = folded.find(needle, at + with.size())) {
    text.replace(at, needle.size(), with);
    folded.replace(at, needle.size(), with);
  }
}

// The key as a URL or a form would carry it.
std::string percentEncoded(std::string_view secret) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : secret) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += {'%', kHex[c >> 4], kHex[c & 15]};
    }
  }
  return out;
}

// A provider may echo the key in an error body, as it is, lower-cased or
// percent-encoded; every form is blanked out before any text leaves here,
// since error texts reach the log and the user.
std::string redact(std::string text, const ApiHeaders& headers) {
  for (const auto& [name, value] : headers.credentials) {
    std::string_view secret = value;
    if (secret.rfind("Bearer ", 0) == 0) secret.remove_prefix(7);
    replaceAllFolded(text, secret, "[key]");
    replaceAllFolded(text, percentEncoded(secret), "[key]");
  }
  return text;
}

bool endsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

Res<std::vector<std::string>> modelIds(const ojson& reply) {
  if (Err e = expectObject(reply, "the model list")) return e;
  Res<const ojson*> data = arrayMember(reply, "data");
  if (!data.ok()) return data.error();
  if (!data.value()) return std::vector<std::string>{};
  std::vector<std::string> ids;
  for (const ojson& entry : *data.value()) {
    std::string id;
    if (Err e = expectObject(entry, "a model")) return e;
    if (Err e = readText(entry, "id", id)) return e;
    ids.push_back(std::move(id));
  }
  return ids;
}

bool usableModel(const ProviderInfo& row, std::string& id) {
  if (id.size() > 6 && id.rfind("models/", 0) == 0) id.erase(0, 7);
  if (id.empty() || RE2::PartialMatch(id, modelFilter())) return false;
  return row.ID != "openrouter" || endsWith(id, ":free");
}

std::string preferred(const ProviderInfo& row, const std::vector<std::string>& sorted) {
  for (const std::string& fragment : row.Prefer) {
    for (const std::string& id : sorted) {
      if (lowerForMatch(id).find(fragment) != std::string::npos) return id;
    }
  }
  return sorted.front();
}

}  // namespace

Err apiError(int status, std::string_view body) {
  std::string_view msg = trimAsciiSpace(body).substr(0, kErrorBodyCut);
  return httpErr("HTTP " + std::to_string(status) + ": " + std::string(msg), status);
}

Res<ojson> httpJSON(runtime::Services& services, std::string_view method, const std::string& url, const ApiHeaders& headers, const ojson* body,
                    std::chrono::milliseconds timeLimit) {
  if (Err e = platform::checkHttpsUrl(url)) return e;
  platform::HttpsRequest req;
  req.method = std::string(method);
  req.url = url;
  req.headers.push_back({"Content-Type", "application/json"});
  req.headers.insert(req.headers.end(), headers.plain.begin(), headers.plain.end());
  req.credentials = headers.credentials;
  req.hasBody = body != nullptr;
  if (body) req.body = jsonText(*body);
  req.maxReply = kMaxReply;
  req.timeLimit = timeLimit;

  Res<platform::HttpsReply> reply = services.https().exchange(req);
  if (!reply.ok()) {
    if (reply.error().kind == ErrKind::timeout) {
      return errorf(redact("the AI provider did not answer in time: " + reply.error().msg, headers), ErrKind::timeout);
    }
    return errorf(redact("could not connect (check the internet connection): " + reply.error().msg, headers),
                  ErrKind::unreachable);
  }
  if (reply.value().status >= 300) {
    return apiError(reply.value().status, redact(std::move(reply.value().body), headers));
  }
  Res<ojson> parsed = parseStrict(reply.value().body);
  if (parsed.ok()) return parsed;
  services.log().line("    reply that is not JSON: " + shortened(redact(reply.value().body, headers), kLoggedReplyChars));
  return errorf(redact(parsed.error().msg, headers));
}

std::string providerBase(const runtime::Services& services, const runtime::Config& config, const ProviderInfo& row) {
  if (row.ID == "custom") {
    std::string_view url = config.CustomURL;
    while (!url.empty() && url.back() == '/') url.remove_suffix(1);
    return std::string(url);
  }
  const std::string& origin = services.hostedOrigin();
  if (origin.empty() || row.BaseURL.empty()) return row.BaseURL;
  size_t hostStart = row.BaseURL.find("://") + 3;
  size_t pathStart = row.BaseURL.find('/', hostStart);
  return origin + (pathStart == std::string::npos ? "" : row.BaseURL.substr(pathStart));
}

ApiHeaders familyHeaders(const runtime::Config& config, const ProviderInfo& row) {
  std::string key = runtime::apiKeyOf(config, row.ID);
  if (row.ID == "anthropic") return {{{"Anthropic-Version", "2023-06-01"}}, {{"X-Api-Key", key}}};
  if (key.empty()) return {};
  return {{}, {{"Authorization", "Bearer " + key}}};
}

Res<std::vector<std::string>> listModels(runtime::Services& services, const runtime::Config& config,
                                         const ProviderInfo& row) {
  std::string base = providerBase(services, config, row);
  if (base.empty()) return errorf("the base URL is empty");
  std::string path = row.ID == "anthropic" ? "/v1/models" : "/models";
  Res<ojson> reply = httpJSON(services, "GET", base + path, familyHeaders(config, row), nullptr);
  if (!reply.ok()) return reply.error();
  Res<std::vector<std::string>> ids = modelIds(reply.value());
  if (!ids.ok()) return ids;
  std::vector<std::string> kept;
  for (std::string& id : ids.value()) {
    if (usableModel(row, id)) kept.push_back(std::move(id));
  }
  std::sort(kept.begin(), kept.end());
  return kept;
}

Res<std::string> pickModel(runtime::Services& services, const runtime::Config& config, const ProviderInfo& row) {
  auto saved = config.Models.find(row.ID);
  if (saved != config.Models.end()) {
    std::string_view model = trimAsciiSpace(saved->second);
    if (!model.empty() && model != "auto") return std::string(model);
  }
  std::string cached = services.models().get(row.ID);
  if (!cached.empty()) return cached;
  Res<std::vector<std::string>> models = listModels(services, config, row);
  if (!models.ok()) return models.error();
  if (models.value().empty()) return errorf("no model was found for this provider");
  std::string choice = preferred(row, models.value());
  services.models().put(row.ID, choice);
  return choice;
}

}  // namespace hisabot::planner
