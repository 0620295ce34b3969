// The operating-system facilities Hisabot uses; posix.cpp and win32.cpp implement them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/err.h"

namespace hisabot::platform {

// The program's arguments as UTF-8, the program name first.
std::vector<std::string> commandLineArgs(int argc, char** argv);

// Full path of the running executable, or empty when it cannot be determined.
std::string executablePath();

// Value of an environment variable; empty when unset.
std::string getEnv(std::string_view name);
// Whether the variable is set at all (an empty value counts as set).
bool hasEnv(std::string_view name);

// Joins a folder and a bare name with the platform's separator.
std::string pathJoin(std::string_view dir, std::string_view name);
// Everything before the last separator; "." when there is none.
std::string dirName(std::string_view path);

Res<std::string> readFile(const std::string& path);
// Creates or truncates the file and writes it whole; new files get mode 0600.
Err writeFile(const std::string& path, std::string_view bytes);
// Writes a fresh copy beside the file and then puts it in the file's place, so
// a failed write (a full disk) leaves the old file whole; new files get mode 0600.
Err replaceFile(const std::string& path, std::string_view bytes);
bool fileExists(const std::string& path);
// Whether the path names a file, not a folder.
bool isFile(const std::string& path);
Err makeDirs(const std::string& path);
Err removeFile(const std::string& path);
// Deletes the folder with everything in it; a folder that is not there is no error.
Err removeTree(const std::string& path);
// The names of the entries of a folder; none when it cannot be read.
std::vector<std::string> namesIn(const std::string& dir);

// UTF-8 text in the system's 8-bit ("ANSI") code page, for files that older
// programs read that way; fails when a character has no form there. POSIX has no
// such code page and stands in with Latin-1.
Res<std::string> ansiText(std::string_view utf8);

// Local date and time as "2024/04/01 09:05:07".
std::string localTimestamp();
// Today's local date as YYYY-MM-DD.
std::string localDate();

// Protects secrets for the current user. Windows keeps the user's key itself (DPAPI); POSIX
// seals with a random key in secret.key in `keyDir`, a folder outside the app folder, so a
// copied config.json carries no readable key.
class SecretStore {
 public:
  // POSIX refuses to protect anything without a folder; Windows ignores it.
  explicit SecretStore(std::string keyDir) : keyDir_(std::move(keyDir)) {}

  // The result is printable text.
  Res<std::string> protect(std::string_view plain) const;
  // Reverses protect; fails when the text was protected for another user or under another key.
  Res<std::string> unprotect(std::string_view protectedText) const;

 private:
  const std::string keyDir_;
};

// The folder of the user's secret.key: $XDG_CONFIG_HOME/hisabot, else ~/.config/hisabot; empty
// on Windows, which needs none. main reads it once and hands it on.
std::string defaultSecretDir();

// An append-only file that writes whole lines; closes on destruction.
class LogFile {
 public:
  LogFile() = default;
  ~LogFile();
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  // Creates the file (mode 0600) or opens it to append, or to start afresh when truncate is set.
  Err open(const std::string& path, bool truncate);
  void write(std::string_view line);
  bool isOpen() const { return handle_ != nullptr; }

 private:
  void* handle_ = nullptr;
};

// Makes a listening socket refuse a second listener on the same port
// (no SO_REUSEPORT sharing on POSIX; SO_EXCLUSIVEADDRUSE on Windows).
void setExclusiveListener(std::intptr_t socket);

// Calls on a connection the HTTP server accepted (a SOCKET on Windows, a descriptor elsewhere).
// Waits until the socket can be read (or written); false on time-out or error.
bool waitSocket(std::intptr_t socket, bool forWrite, int timeoutMs);
// One recv or send: the count, 0 at the end of the stream, negative on error.
long long receiveSome(std::intptr_t socket, char* buffer, size_t size);
long long sendSome(std::intptr_t socket, const char* data, size_t size);
// Shuts the connection down both ways and closes it.
void closeSocket(std::intptr_t socket);
// Ends both directions of a connection another thread may be waiting on; that thread then sees it closed.
void shutdownSocket(std::intptr_t socket);
// Lets the system queue as many connections for a listening socket as it allows, so a burst of
// connections does not leave a new one waiting for its retransmits.
void widenBacklog(std::intptr_t socket);
// How many files and sockets the process may hold open at once.
size_t openFileLimit();
// Clears the calling thread's socket error; SocketError names the one a failed call left.
void clearSocketError();
// The socket error of the calling thread, read when this is made: building the error's
// text allocates, which may change the code. Make it before the text, as in
// `SocketError().with("bind " + address)`.
class SocketError {
 public:
  SocketError();
  // "context: the system's text", or "context: failed" when the call left no code.
  Err with(const std::string& context) const;
  // Whether the address is another socket's (EADDRINUSE; on Windows also an exclusive holder's WSAEACCES).
  bool addressInUse() const;

 private:
  long code_;
};

// Writes to standard error, ignoring failures (a GUI process may have none).
void writeStderr(std::string_view text);
// Writes to standard error for a person at a console: a Windows GUI program started from
// a console window has no standard error, so the text goes to that window's console.
void writeConsole(std::string_view text);

}  // namespace hisabot::platform
