// config.json: tolerant reading, byte-exact writing, keys protected at rest.
#include "runtime/config.h"

#include <algorithm>
#include <climits>
#include <nlohmann/json.hpp>

#include "base/json_util.h"
#include "base/mutex.h"
#include "platform/platform.h"
#include "runtime/providers.h"

namespace hisabot::runtime {

namespace {

constexpr std::string_view kProtectedMarker = "protected:v1:";

// A config.json this large is damaged: settings take a few hundred bytes.
constexpr size_t kMaxConfigBytes = 1 << 20;

void takeText(const ojson& object, std::string_view name, std::string& field) {
  const ojson* v = findMember(object, name);
  if (v && v->is_string()) field = v->get<std::string>();
}

// A null map is "absent" and is repaired to empty; other wrong types leave the field.
void takeMap(const ojson& object, std::string_view name, std::map<std::string, std::string>& field) {
  const ojson* v = findMember(object, name);
  if (!v) return;
  if (v->is_null()) field.clear();
  if (!v->is_object()) return;
  field.clear();
  for (auto it = v->begin(); it != v->end(); ++it) {
    if (it.value().is_string()) field[it.key()] = it.value().get<std::string>();
  }
}

void takeFlag(const ojson& object, std::string_view name, bool& field) {
  const ojson* v = findMember(object, name);
  if (v && v->is_boolean()) field = v->get<bool>();
}

void takeInt(const ojson& object, std::string_view name, int& field) {
  const ojson* v = findMember(object, name);
  if (!v || !v->is_number_integer()) return;
  if (v->is_number_unsigned()) {
    if (v->get<unsigned long long>() <= static_cast<unsigned long long>(INT_MAX)) field = v->get<int>();
    return;
  }
  long long n = v->get<long long>();
  if (n >= INT_MIN && n <= INT_MAX) field = static_cast<int>(n);
}

// The key in the clear; one that cannot be read stays sealed as it was, for a later save to keep.
void revealKey(Config& c, const std::string& provider, const std::string& stored, const platform::SecretStore& secrets,
               Log& log) {
  if (stored.rfind(kProtectedMarker, 0) != 0) {
    c.Keys[provider] = stored;  // a plain key typed in by hand
    return;
  }
  auto plain = secrets.unprotect(std::string_view(stored).substr(kProtectedMarker.size()));
  if (plain.ok()) {
    c.Keys[provider] = plain.value();
    return;
  }
  log.line("  ! the saved key of " + provider + " cannot be read on this account (" + plain.error().msg +
          "); it is kept as it is, and must be entered again to be used");
  c.SealedKeys[provider] = stored;
}

// Copies a save cut short left behind (replaceFile writes config.json.newN first).
bool isStrayCopy(std::string_view name) {
  constexpr std::string_view prefix = "config.json.new";
  if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix) return false;
  return name.find_first_not_of("0123456789", prefix.size()) == std::string_view::npos;
}

// Settings are a JSON object of a sane size; anything else is a damaged file.
std::string damage(std::string_view bytes) {
  if (bytes.size() > kMaxConfigBytes) return "is larger than 1 MB";
  if (bytes.size() > 2 && bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  return parseJson(bytes).is_object() ? "" : "holds no readable settings";
}

std::string sealKey(const std::string& provider, const std::string& plain, const platform::SecretStore& secrets, Log& log) {
  if (plain.empty()) return "";
  auto sealed = secrets.protect(plain);
  if (sealed.ok()) return std::string(kProtectedMarker) + sealed.value();
  // Never fall back to the clear key: losing it at the next start is the lesser harm.
  log.line("  ! the key of " + provider + " could not be protected and is not saved: " + sealed.error().msg);
  return "";
}

void repair(Config& c) {
  if (c.MaxRows <= 0) c.MaxRows = 2000;
  // every row read costs memory before the grid cuts it
  c.MaxRows = std::min(c.MaxRows, kMostRows);
  if (c.AITimeLimitSeconds <= 0) c.AITimeLimitSeconds = 60;
  c.AITimeLimitSeconds = std::min(c.AITimeLimitSeconds, kMostAISeconds);
  if (!isProviderId(c.Provider)) c.Provider = "builtin";
  c.CacheMB = std::clamp(c.CacheMB, 0, kMostCacheMB);
}

}  // namespace

Config decodeConfig(std::string_view bytes, const platform::SecretStore& secrets, Log& log) {
  Config c;
  if (bytes.size() > 2 && bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  ojson doc = parseJson(bytes);
  std::map<std::string, std::string> stored;
  if (doc.is_object()) {
    takeText(doc, "provider", c.Provider);
    takeMap(doc, "keys", stored);
    takeMap(doc, "models", c.Models);
    takeText(doc, "custom_url", c.CustomURL);
    takeFlag(doc, "fallback", c.Fallback);
    takeInt(doc, "max_rows", c.MaxRows);
    takeInt(doc, "ai_time_limit", c.AITimeLimitSeconds);
    takeInt(doc, "cache_mb", c.CacheMB);
  }
  for (const auto& [provider, key] : stored) revealKey(c, provider, key, secrets, log);
  repair(c);
  return c;
}

std::string encodeConfig(const Config& c, const platform::SecretStore& secrets, Log& log) {
  ojson keys = ojson::object(), models = ojson::object();
  for (const auto& [provider, key] : c.SealedKeys) keys[provider] = key;
  for (const auto& [provider, key] : c.Keys) keys[provider] = sealKey(provider, key, secrets, log);
  for (const auto& [provider, model] : c.Models) models[provider] = model;
  ojson doc = ojson::object();
  doc["provider"] = c.Provider;
  doc["keys"] = keys;
  doc["models"] = models;
  doc["custom_url"] = c.CustomURL;
  doc["fallback"] = c.Fallback;
  doc["max_rows"] = c.MaxRows;
  doc["ai_time_limit"] = c.AITimeLimitSeconds;
  doc["cache_mb"] = c.CacheMB;
  return jsonText(doc, 2);
}

// Keeps the bytes of a config.json that holds no settings beside it, before any save replaces it.
void ConfigStore::keepAside(std::string_view bytes, const std::string& why) {
  std::string date = clock_.date();
  std::string stamp = date.empty() ? "unknown" : date;
  std::string aside = path_ + ".broken-" + stamp;
  for (int n = 2; platform::fileExists(aside); ++n) aside = path_ + ".broken-" + stamp + "-" + std::to_string(n);
  Err kept = platform::writeFile(aside, bytes);
  if (kept.ok()) {
    log_.line("  ! config.json " + why + "; it is kept as " + aside + " and the settings start from their defaults");
  } else {
    log_.line("  ! config.json " + why + " and could not be kept aside (" + kept.msg + "); the settings start from their defaults");
  }
}

void ConfigStore::removeStrayCopies() {
  const std::string dir = platform::dirName(path_);
  for (const std::string& name : platform::namesIn(dir)) {
    if (isStrayCopy(name)) (void)platform::removeFile(platform::pathJoin(dir, name));  // a copy left behind is only clutter
  }
}

void ConfigStore::load() {
  removeStrayCopies();
  auto bytes = platform::readFile(path_);
  if (!bytes.ok() && platform::fileExists(path_)) log_.line("  ! config.json cannot be read: " + bytes.error().msg);
  Config fresh;
  if (bytes.ok()) {
    std::string why = damage(bytes.value());
    if (why.empty()) fresh = decodeConfig(bytes.value(), secrets_, log_);
    else keepAside(bytes.value(), why);
  }
  MutexLock lock(lock_);
  record_ = std::move(fresh);
}

Config ConfigStore::get() const {
  ReaderLock lock(lock_);
  return record_;
}

void ConfigStore::update(const std::function<void(Config&)>& change) {
  MutexLock lock(lock_);
  change(record_);
}

Err ConfigStore::save() {
  MutexLock turn(saveLock_);
  Config snapshot = get();
  // Sealing the keys does file work, so it runs on the copy, outside the lock.
  return platform::replaceFile(path_, encodeConfig(snapshot, secrets_, log_));
}

std::string apiKeyOf(const Config& config, const std::string& providerId) {
  auto it = config.Keys.find(providerId);
  return it == config.Keys.end() ? "" : it->second;
}

bool keyMustBeEnteredAgain(const Config& config, const std::string& providerId) {
  return config.SealedKeys.count(providerId) != 0 && apiKeyOf(config, providerId).empty();
}

void replaceKey(Config& config, const std::string& providerId, std::string key) {
  // the unreadable key goes too, or a later save would write it back
  config.SealedKeys.erase(providerId);
  config.Keys[providerId] = std::move(key);
}

}  // namespace hisabot::runtime
