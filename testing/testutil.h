// Shared test helpers: a temporary folder and a bridge on a free loopback port.
#pragma once

#include <string>

#include "base/err.h"

// Expects an Err to be empty; `expr` is evaluated once. The switch keeps a
// following `else` from attaching to the macro's own if.
#define EXPECT_OK(expr)                                        \
  switch (0)                                                   \
  case 0:                                                      \
  default:                                                     \
    if (Err hisabotErr_ = (expr); hisabotErr_.ok()) {          \
    } else                                                     \
      ADD_FAILURE() << #expr << ": " << hisabotErr_.msg

// A fresh folder under the system's temporary folder, removed on destruction.
class TempAppDir {
 public:
  TempAppDir();
  ~TempAppDir();
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const;

 private:
  std::string path_;
};

// A TCP socket listening on 127.0.0.1 at a free port, which `port` receives.
int listenOnLoopback(int& port, int backlog);
