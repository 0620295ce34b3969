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
    // Keys sealed while fuzzing must never touch the user's own key file.
    setenv("XDG_CONFIG_HOME", templ.c_str(), 1);
    return templ;
  }();
  return dir;
}

// Services whose app folder is the scratch folder; provider calls that an input provokes fail at
// once and never leave the machine.
inline hisabot::runtime::Services& scratchServices() {
  static auto* services = new hisabot::runtime::Services({.appDir = scratchDir(), .hostedOrigin = "http://127.0.0.1:1"});
  return *services;
}
