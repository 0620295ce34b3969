// The settings record and config.json.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "base/err.h"
#include "base/mutex.h"
#include "platform/platform.h"
#include "runtime/clock.h"
#include "runtime/log.h"

namespace hisabot::runtime {

// The most rows a result may keep, whatever config.json says.
inline constexpr int kMostRows = 100'000;
// The longest an AI exchange may be given, whatever config.json says.
inline constexpr int kMostAISeconds = 300;
// The most memory, in MiB, that data kept between commands may take.
inline constexpr int kMostCacheMB = 2048;

struct Config {
  std::string Provider = "builtin";
  std::map<std::string, std::string> Keys;    // provider ID -> API key (plain in memory)
  // provider ID -> stored key this account cannot read (secret.key lost or damaged), written back
  // as it was unless Keys holds a new key for the provider
  std::map<std::string, std::string> SealedKeys;
  std::map<std::string, std::string> Models;  // provider ID -> model name; empty or "auto" = automatic
  std::string CustomURL;
  bool Fallback = true;
  int MaxRows = 2000;
  // How long one exchange with an AI provider may take; a slow provider is told apart from a lost connection.
  int AITimeLimitSeconds = 60;
  // The memory the bridge may keep Tally's data in between commands, in MiB; 0 for twice the
  // largest body Tally sent.
  int CacheMB = 0;

  bool operator==(const Config&) const = default;
};

// The saved API key of a provider, or empty text.
std::string apiKeyOf(const Config& config, const std::string& providerId);
// Whether the provider's stored key cannot be read on this computer and no new one replaced it.
bool keyMustBeEnteredAgain(const Config& config, const std::string& providerId);
// Puts a new key (empty deletes it) in place of the provider's key, readable or not.
void replaceKey(Config& config, const std::string& providerId, std::string key);

// The running settings and their file: one per bridge.
class ConfigStore {
 public:
  // `path` is config.json; the log hears of damaged files and unreadable keys; `secrets` seal the keys.
  ConfigStore(std::string path, Log& log, const Clock& clock, const platform::SecretStore& secrets)
      : path_(std::move(path)), log_(log), clock_(clock), secrets_(secrets) {}
  ConfigStore(const ConfigStore&) = delete;
  ConfigStore& operator=(const ConfigStore&) = delete;

  // Reads config.json once and replaces the whole record. A config.json that holds no settings
  // (not a JSON object, or over 1 MB) is kept aside as config.json.broken-DATE first, and copies
  // a cut save left behind are removed.
  void load() EXCLUDES(lock_);
  // A private copy of the record.
  Config get() const EXCLUDES(lock_);
  // Changes the record under the exclusive lock; the caller saves afterwards.
  void update(const std::function<void(Config&)>& change) EXCLUDES(lock_);
  // Writes the current record to config.json; saves run one at a time.
  Err save() EXCLUDES(saveLock_, lock_);

 private:
  void keepAside(std::string_view bytes, const std::string& why);
  void removeStrayCopies();

  const std::string path_;
  Log& log_;
  const Clock& clock_;
  const platform::SecretStore& secrets_;
  mutable SharedMutex lock_;
  Config record_ GUARDED_BY(lock_);
  // One save at a time, each writing the record as it is when its turn comes, so the
  // last file written is the last record.
  Mutex saveLock_;
};

// The pure halves of load and save, for callers that already hold the bytes.
// Keys that cannot be read or protected are noted in `log`.
Config decodeConfig(std::string_view bytes, const platform::SecretStore& secrets, Log& log);
std::string encodeConfig(const Config& config, const platform::SecretStore& secrets, Log& log);

}  // namespace hisabot::runtime
