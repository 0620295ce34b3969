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

struct Config {
  std::string Provider = "builtin";
  std::map<std::string, std::string> Keys;    // provider ID -> API key (plain in memory)
  std::map<std::string, std::string> Models;  // provider ID -> model name; empty or "auto" = automatic
  std::string CustomURL;
  bool Fallback = true;
  int MaxRows = 2000;

  bool operator==(const Config&) const = default;
};

// The saved API key of a provider, or empty text.
std::string apiKeyOf(const Config& config, const std::string& providerId);

// Reads config.json in appDir once and replaces the whole record.
void loadConfig();
// A private copy of the record.
Config getConfig();
// Writes the current record to config.json in appDir.
Err saveConfig();

// Changes the record under the exclusive lock; the caller saves afterwards.
void updateConfig(const std::function<void(Config&)>& change);

// The pure halves of load and save, for callers that already hold the bytes.
Config decodeConfig(std::string_view bytes);
std::string encodeConfig(const Config& config);

// The provider IDs a stored Provider may take; keep in sync with the provider catalogue.
bool isProviderId(std::string_view id);

}  // namespace hisabot::runtime
