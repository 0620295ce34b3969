// The process-wide settings record and config.json.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "base/err.h"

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

// Reads config.json in appDir once and replaces the whole record. A config.json that holds no
// settings (not a JSON object, or over 1 MB) is kept aside as config.json.broken-DATE first, and
// copies a cut save left behind are removed.
void loadConfig();
// A private copy of the record.
Config getConfig();
// Writes the current record to config.json in appDir; saves run one at a time.
Err saveConfig();

// Changes the record under the exclusive lock; the caller saves afterwards.
void updateConfig(const std::function<void(Config&)>& change);

// The pure halves of load and save, for callers that already hold the bytes.
Config decodeConfig(std::string_view bytes);
std::string encodeConfig(const Config& config);

}  // namespace hisabot::runtime
