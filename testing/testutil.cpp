// Shared test helpers.
#include "testing/testutil.h"

#include <cstdlib>
#include <filesystem>

#include "bridge/app_dir.h"

TempAppDir::TempAppDir() {
  std::string templ = (std::filesystem::temp_directory_path() / "hisabot-test-XXXXXX").string();
  path_ = mkdtemp(templ.data()) ? templ : "";
  previous_ = appDir();
  setAppDir(path_);
}

TempAppDir::~TempAppDir() {
  setAppDir(previous_);
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string TempAppDir::file(const std::string& name) const { return (std::filesystem::path(path_) / name).string(); }
