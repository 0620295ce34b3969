// POSIX side of posix_process.h: posix_spawnp with the output redirected.
#include "platform/posix_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

extern char** environ;

namespace hisabot::platform {
namespace {

// This process's environment with each of `extra` in place of the entry of the same name.
std::vector<std::string> childEnvironment(const std::vector<std::string>& extra) {
  auto nameOf = [](std::string_view entry) { return entry.substr(0, entry.find('=')); };
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    bool replaced = false;
    for (const std::string& x : extra) replaced = replaced || nameOf(x) == nameOf(*e);
    if (!replaced) env.emplace_back(*e);
  }
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

// The NULL-terminated pointer array exec wants; the strings must outlive it.
std::vector<char*> pointersTo(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (std::string& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

Res<int> spawnChild(const ChildLaunch& launch) {
  if (launch.argv.empty()) return errorf("no program to start");
  std::vector<std::string> args = launch.argv;
  std::vector<std::string> env = childEnvironment(launch.extraEnv);
  std::vector<char*> argv = pointersTo(args), envp = pointersTo(env);

  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  // As a shell's background job: input from /dev/null, output and errors to one file.
  posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files, 1, launch.outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  posix_spawn_file_actions_adddup2(&files, 1, 2);
  pid_t pid = 0;
  int rc = ::posix_spawnp(&pid, argv[0], &files, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&files);
  if (rc != 0) return errorf("could not start " + launch.argv[0] + ": " + std::strerror(rc));
  return static_cast<int>(pid);
}

bool signalProcess(int pid, bool force) { return ::kill(pid, force ? SIGKILL : SIGTERM) == 0; }

void reapChild(int pid) {
  int status = 0;
  (void)::waitpid(pid, &status, WNOHANG);
}

}  // namespace hisabot::platform
