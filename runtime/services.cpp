// The services object and the model cache.
#include "runtime/services.h"

#include "platform/platform.h"

namespace hisabot::runtime {

std::string ModelCache::get(const std::string& providerId) const {
  MutexLock lock(mutex_);
  auto cached = models_.find(providerId);
  return cached == models_.end() ? "" : cached->second;
}

void ModelCache::put(const std::string& providerId, std::string model) {
  MutexLock lock(mutex_);
  models_[providerId] = std::move(model);
}

void ModelCache::forget(const std::string& providerId) {
  MutexLock lock(mutex_);
  models_.erase(providerId);
}

Services::Services(ServicesSetup setup)
    : appDir_(std::move(setup.appDir)),
      clock_(std::move(setup.clock)),
      hostedOrigin_(std::move(setup.hostedOrigin)),
      secrets_(std::move(setup.secretDir)),
      log_(clock_),
      config_(platform::pathJoin(appDir_, "config.json"), log_, clock_, secrets_),
      https_(std::move(setup.proxies)) {}

std::string Services::appPath(std::string_view name) const { return platform::pathJoin(appDir_, name); }

}  // namespace hisabot::runtime
