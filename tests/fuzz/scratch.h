// A private scratch folder for one fuzzing process, its key store, and services on it.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "runtime/services.h"

// Created once, left behind on exit: libFuzzer ends the process without unwinding.
inline const std::string& scratchDir() {
  static const std::string dir = [] {
    std::string templ = (std::filesystem::temp_directory_path() / "hisabot-fuzz-XXXXXX").string();
    if (!mkdtemp(templ.data())) std::abort();
    return templ;
  }();
  return dir;
}

// Services whose app folder is the scratch folder, with its own secret.key there: keys sealed while
// fuzzing never touch the user's. Provider calls that an input provokes fail at once and never
// leave the machine.
inline hisabot::runtime::Services& scratchServices() {
  static auto* services = new hisabot::runtime::Services(
      {.appDir = scratchDir(),
       .hostedOrigin = "http://127.0.0.1:1",
       .secretDir = scratchDir() + "/keys",
       .proxies = {.https = "http://127.0.0.1:1", .http = "http://127.0.0.1:1"}});
  return *services;
}
