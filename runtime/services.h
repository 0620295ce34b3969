// What every handler is given: the app folder, the clock, the log, the settings with the store
// that seals their keys, and the AI providers' address, connections and model choices. main
// builds one; a test builds its own.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "base/mutex.h"
#include "platform/https.h"
#include "platform/platform.h"
#include "runtime/clock.h"
#include "runtime/config.h"
#include "runtime/log.h"

namespace hisabot::runtime {

// Provider ID -> the model chosen automatically; never saved.
class ModelCache {
 public:
  // Empty text when none is cached.
  std::string get(const std::string& providerId) const EXCLUDES(mutex_);
  void put(const std::string& providerId, std::string model) EXCLUDES(mutex_);
  void forget(const std::string& providerId) EXCLUDES(mutex_);

 private:
  mutable Mutex mutex_;
  std::map<std::string, std::string> models_ GUARDED_BY(mutex_);
};

struct ServicesSetup {
  std::string appDir;
  Clock clock = Clock::system();
  // "http://host:port" that the hosted providers' requests go to, each keeping its own path;
  // empty sends them to the providers themselves.
  std::string hostedOrigin = {};
  // The folder of secret.key (see platform::SecretStore): main's is platform::defaultSecretDir().
  // Left empty, keys cannot be sealed and are not saved.
  std::string secretDir = {};
  // What the providers' requests go through: main's come from the environment.
  platform::Proxies proxies = {};
};

class Services {
 public:
  explicit Services(ServicesSetup setup);
  Services(const Services&) = delete;
  Services& operator=(const Services&) = delete;

  const std::string& appDir() const { return appDir_; }
  // appDir joined with a bare file name.
  std::string appPath(std::string_view name) const;
  const Clock& clock() const { return clock_; }
  Log& log() { return log_; }
  ConfigStore& config() { return config_; }
  ModelCache& models() { return models_; }
  const platform::SecretStore& secrets() const { return secrets_; }
  // The connections to the AI providers, kept open between exchanges.
  platform::HttpsClient& https() { return https_; }
  const std::string& hostedOrigin() const { return hostedOrigin_; }

 private:
  const std::string appDir_;
  const Clock clock_;
  const std::string hostedOrigin_;
  const platform::SecretStore secrets_;
  Log log_;
  ConfigStore config_;
  ModelCache models_;
  platform::HttpsClient https_;
};

}  // namespace hisabot::runtime
