// A private scratch folder for one fuzzing process, also its appDir and key store.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "runtime/app_dir.h"

// Created once, left behind on exit: libFuzzer ends the process without unwinding.
inline const std::string& scratchDir() {
  static const std::string dir = [] {
    std::string templ = (std::filesystem::temp_directory_path() / "hisabot-fuzz-XXXXXX").string();
    if (!mkdtemp(templ.data())) std::abort();
    // Keys sealed while fuzzing must never touch the user's own key file.
    setenv("XDG_CONFIG_HOME", templ.c_str(), 1);
    hisabot::runtime::setAppDir(templ);
    return templ;
  }();
  return dir;
}
