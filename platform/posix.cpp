// POSIX implementation of the platform facilities (Linux builds and tests).
#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <thread>

#include "platform/platform.h"
#include "platform/system.h"

namespace hisabot::platform {
namespace {

// errno as the failed call left it, read when this is made: building the error's
// text allocates, which may change errno. `Errno().with("open " + path)` is safe, as
// the object is made before the argument.
class Errno {
 public:
  // Appends strerror's text, as in "open /x: No such file or directory".
  Err with(const std::string& context) const { return errorf(context + ": " + std::strerror(code_)); }

 private:
  // Set at construction, so it holds errno from the call just before, whatever later calls do.
  int code_ = errno;
};

// Owns a descriptor and closes it at scope end, so each early return closes it. A negative value,
// from a failed open, is not closed.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// write may take only part of the bytes, so it loops until all are written and retries on EINTR.
// Empty input writes nothing and succeeds.
Err writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Errno().with("write");
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

// 32 bytes hold the formats used here; the timestamp is 19 characters plus the null.
std::string formatLocal(const char* format) {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, format, &tm);
  return buf;
}

}  // namespace

// On POSIX the arguments are taken byte for byte as given.
std::vector<std::string> commandLineArgs(int argc, char** argv) { return {argv, argv + argc}; }

// /proc/self/exe is Linux's link to the running binary; where it cannot be read, the result is
// empty.
std::string executablePath() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : path.string();
}

// getenv needs a null-terminated name, hence the copy. Unset and empty both give "", and hasEnv
// tells them apart.
std::string getEnv(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  return value ? value : "";
}

bool hasEnv(std::string_view name) { return std::getenv(std::string(name).c_str()) != nullptr; }

// A slash is added only when dir lacks one: "a" and "b" give "a/b", "a/" and "b" give "a/b", and
// "" and "b" give "b".
std::string pathJoin(std::string_view dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  std::string out(dir);
  if (out.back() != '/') out += '/';
  out += name;
  return out;
}

// "/etc/x" gives "/etc", "/x" gives "/", and "x" gives ".".
std::string dirName(std::string_view path) {
  auto cut = path.find_last_of('/');
  if (cut == std::string_view::npos) return ".";
  if (cut == 0) return "/";
  return std::string(path.substr(0, cut));
}

// Reads 64 KiB at a time until read returns 0, retrying on EINTR.
Res<std::string> readFile(const std::string& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return Errno().with("open " + path);
  std::string out;
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Errno().with("read " + path);
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

// Mode 0600 applies only when the file is created; O_TRUNC empties an existing file and keeps its
// mode.
Err writeFile(const std::string& path, std::string_view bytes) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (fd.get() < 0) return Errno().with("open " + path);
  return writeAll(fd.get(), bytes);
}

Err replaceFile(const std::string& path, std::string_view bytes) {
  // Saves may overlap, each on a thread of its own, so a copy is named by its process and thread.
  const size_t thread = std::hash<std::thread::id>{}(std::this_thread::get_id());
  // For example, config.json becomes config.json.new followed by the process id and the digits of
  // the thread hash.
  std::string fresh = path + ".new" + std::to_string(currentProcessId()) + std::to_string(thread);
  Err e = writeFile(fresh, bytes);
  // The copy sits in the same folder, so rename swaps it in as one step and readers see either the
  // old or the new file whole.
  if (e.ok() && ::rename(fresh.c_str(), path.c_str()) != 0) e = Errno().with("rename " + fresh);
  if (!e.ok()) (void)removeFile(fresh);  // a part-written copy is of no use
  return e;
}

// stat follows symbolic links, so a broken link counts as absent.
bool fileExists(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0;
}

bool isFile(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

Err makeDirs(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  return ec ? errorf("mkdir " + path + ": " + ec.message()) : Err{};
}

// Any error, on opening or part way through, ends the listing with the names gathered so far.
std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  return names;
}

// A file that is already gone counts as removed.
Err removeFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return Errno().with("remove " + path);
  return {};
}

// remove_all on a missing path removes nothing and sets no error.
Err removeTree(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
  return ec ? errorf("remove " + path + ": " + ec.message()) : Err{};
}

// ASCII bytes are copied. For "é", C3 A9 gives ((0xC3 & 3) << 6) | (0xA9 & 0x3F) = 0xC0 | 0x29 =
// 0xE9, its Latin-1 byte.
Res<std::string> ansiText(std::string_view utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size(); ++i) {
    auto lead = static_cast<unsigned char>(utf8[i]);
    if (lead < 0x80) {
      out += utf8[i];
      continue;
    }
    // Only U+0080..U+00FF have a Latin-1 form: two bytes, C2 or C3 and a continuation.
    auto next = i + 1 < utf8.size() ? static_cast<unsigned char>(utf8[i + 1]) : 0;
    // Any other lead byte, meaning a character above U+00FF or a stray continuation, fails, as
    // does a lead at the end where next is 0.
    if ((lead != 0xC2 && lead != 0xC3) || (next & 0xC0) != 0x80) return errorf("no 8-bit form of the text");
    out += static_cast<char>(((lead & 0x03) << 6) | (next & 0x3F));
    ++i;
  }
  return out;
}

std::string localTimestamp() { return formatLocal("%Y/%m/%d %H:%M:%S"); }
std::string localDate() { return formatLocal("%Y-%m-%d"); }

LogFile::~LogFile() {
  if (handle_) std::fclose(static_cast<FILE*>(handle_));
}

// Reopening closes the previous file first; on any failure the LogFile is left closed.
Err LogFile::open(const std::string& path, bool truncate) {
  if (handle_) std::fclose(static_cast<FILE*>(handle_));
  handle_ = nullptr;
  // O_APPEND puts each write at the end even when another process appends to the same file.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | (truncate ? O_TRUNC : 0), 0600);
  if (fd < 0) return Errno().with("open " + path);
  // The FILE takes over the descriptor, so the fclose in the destructor closes it.
  handle_ = ::fdopen(fd, "a");
  if (!handle_) {
    Errno failed;  // before close can change it
    ::close(fd);
    return failed.with("fdopen " + path);
  }
  return {};
}

// Flushes after each line, so a line written is not left in the stdio buffer if the process ends
// abruptly.
void LogFile::write(std::string_view line) {
  if (!handle_) return;
  auto* f = static_cast<FILE*>(handle_);
  std::fwrite(line.data(), 1, line.size(), f);
  std::fflush(f);
}

void setExclusiveListener(std::intptr_t socket) {
  int yes = 1;
  // Reuse of TIME_WAIT addresses only: a running bridge keeps its port to itself.
  ::setsockopt(static_cast<int>(socket), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

// EINTR restarts the poll with the full timeout. poll also reports hang-up and error states, so
// true can mean the next recv or send will show the failure.
bool waitSocket(std::intptr_t socket, bool forWrite, int timeoutMs) {
  pollfd pfd{static_cast<int>(socket), static_cast<short>(forWrite ? POLLOUT : POLLIN), 0};
  int n;
  do n = ::poll(&pfd, 1, timeoutMs);
  while (n < 0 && errno == EINTR);
  return n > 0;
}

long long receiveSome(std::intptr_t socket, char* buffer, size_t size) {
  ssize_t n;
  do n = ::recv(static_cast<int>(socket), buffer, size, 0);
  while (n < 0 && errno == EINTR);
  return n;
}

long long sendSome(std::intptr_t socket, const char* data, size_t size) {
  ssize_t n;
  // MSG_NOSIGNAL makes a send to a closed peer return EPIPE instead of raising SIGPIPE.
  do n = ::send(static_cast<int>(socket), data, size, MSG_NOSIGNAL);
  while (n < 0 && errno == EINTR);
  return n;
}

// shutdown ends the connection for the peer even when another descriptor still refers to the
// socket.
void closeSocket(std::intptr_t socket) {
  ::shutdown(static_cast<int>(socket), SHUT_RDWR);
  ::close(static_cast<int>(socket));
}

void shutdownSocket(std::intptr_t socket) { ::shutdown(static_cast<int>(socket), SHUT_RDWR); }

// Calling listen again on a listening socket changes its backlog, and SOMAXCONN asks for the
// system's cap; a failure is ignored.
void widenBacklog(std::intptr_t socket) { (void)::listen(static_cast<int>(socket), SOMAXCONN); }

// Returns the soft limit; no limit, or a failed query, gives the largest size_t.
size_t openFileLimit() {
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY) {
    return std::numeric_limits<size_t>::max();
  }
  return static_cast<size_t>(files.rlim_cur);
}

// On POSIX the socket error is errno, which is per thread.
void clearSocketError() { errno = 0; }

SocketError::SocketError() : code_(errno) {}

Err SocketError::with(const std::string& context) const {
  if (code_ == 0) return errorf(context + ": failed");
  std::string text = std::strerror(static_cast<int>(code_));
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return errorf(context + ": " + text);
}

bool SocketError::addressInUse() const { return code_ == EADDRINUSE; }

void writeStderr(std::string_view text) { (void)!::write(2, text.data(), text.size()); }

void writeConsole(std::string_view text) { writeStderr(text); }

// Key protection stand-in for DPAPI: AES-256-GCM under a random per-user key
// kept outside appDir, so a copied config.json carries no readable key.
namespace {

// A 32-byte key for AES-256, the 12-byte nonce size GCM takes directly, and a 16-byte tag.
constexpr size_t kKeyLen = 32, kNonceLen = 12, kTagLen = 16;

// Puts a whole new key file in place: linked, so that of two processes making the key at once
// the second takes the first's, or renamed over a damaged one.
Err placeKey(const std::string& path, std::string_view key, bool replace) {
  // mkstemp replaces the XXXXXX with a unique name and creates the file with mode 0600.
  std::string fresh = path + ".XXXXXX";
  Fd fd(::mkstemp(fresh.data()));
  if (fd.get() < 0) return Errno().with("create " + fresh);
  Err e = writeAll(fd.get(), key);
  // link fails with EEXIST when the key file already exists, so another process's key stays and
  // this one is dropped. rename replaces unconditionally, and EEXIST counts as success either way.
  if (e.ok() && (replace ? ::rename(fresh.c_str(), path.c_str()) : ::link(fresh.c_str(), path.c_str())) != 0 &&
      errno != EEXIST) {
    e = Errno().with("place " + path);
  }
  ::unlink(fresh.c_str());
  return e;
}

Res<std::string> userKey(const std::string& keyDir) {
  if (keyDir.empty()) return errorf("no folder is set for secret.key");
  std::string path = pathJoin(keyDir, "secret.key");
  auto existing = readFile(path);
  // An existing key of exactly 32 bytes is used. A file of any other size, or no readable file,
  // leads to a new key.
  if (existing.ok() && existing.value().size() == kKeyLen) return existing;
  std::string key(kKeyLen, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), kKeyLen) != 1) {
    return errorf("no random bytes for the key");
  }
  // 0700 keeps other users from listing or entering the folder.
  if (Err e = makeDirs(keyDir)) return e;
  ::chmod(keyDir.c_str(), 0700);
  // Replacement happens only when a file was read but had the wrong size. When no file could be
  // read, the key is linked, so of two processes creating it at once only the first one's key
  // lands.
  if (Err e = placeKey(path, key, existing.ok())) return e;
  // Re-reading returns the key on disk, which after a lost race is the other process's key, not
  // the one generated here.
  auto placed = readFile(path);
  if (placed.ok() && placed.value().size() != kKeyLen) return errorf(path + " is damaged");
  return placed;
}

std::string base64Encode(std::string_view bytes) {
  // Four characters per three bytes, rounded up, so a 32-byte input gives 44 characters.
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

Res<std::string> base64Decode(std::string_view text) {
  // EVP_DecodeBlock takes whole four-character groups; an empty text decodes to nothing.
  if (text.size() % 4 != 0) return errorf("bad base64 length");
  std::string out(text.size() / 4 * 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return errorf("bad base64");
  // EVP_DecodeBlock counts padded positions as zero bytes, so they are taken off: "QQ==" yields 3,
  // less 2, which is 1 byte.
  size_t padding = text.empty() ? 0 : (text.back() == '=') + (text.size() > 1 && text[text.size() - 2] == '=');
  out.resize(static_cast<size_t>(n) - padding);
  return out;
}

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

const unsigned char* bytesOf(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }
unsigned char* bytesOf(std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); }

}  // namespace

std::string defaultSecretDir() {
  std::string base = getEnv("XDG_CONFIG_HOME");
  if (base.empty()) base = pathJoin(getEnv("HOME"), ".config");
  return pathJoin(base, "hisabot");
}

// The result is base64 of a 12-byte nonce, a ciphertext as long as plain, and a 16-byte tag. A
// 20-byte secret gives 48 bytes, which is 64 characters.
Res<std::string> SecretStore::protect(std::string_view plain) const {
  auto key = userKey(keyDir_);
  if (!key.ok()) return key;
  std::string nonce(kNonceLen, '\0');
  // A fresh nonce for each call means the same secret protected twice gives different text.
  if (RAND_bytes(bytesOf(nonce), kNonceLen) != 1) return errorf("no random bytes for the nonce");
  CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  std::string sealed(plain.size(), '\0');
  std::string tag(kTagLen, '\0');
  int len = 0, tail = 0;
  // GCM adds no padding, so the ciphertext has plain's length and Final writes nothing more. The
  // tag can be taken only after Final.
  bool ok = ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, bytesOf(key.value()), bytesOf(nonce)) == 1 &&
            EVP_EncryptUpdate(ctx.get(), bytesOf(sealed), &len, bytesOf(plain), static_cast<int>(plain.size())) == 1 &&
            EVP_EncryptFinal_ex(ctx.get(), bytesOf(sealed) + len, &tail) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagLen, tag.data()) == 1;
  if (!ok) return errorf("encryption failed");
  return base64Encode(nonce + sealed + tag);
}

Res<std::string> SecretStore::unprotect(std::string_view protectedText) const {
  auto raw = base64Decode(protectedText);
  if (!raw.ok()) return raw;
  // Nonce and tag need 28 bytes, the exact size for an empty secret.
  if (raw.value().size() < kNonceLen + kTagLen) return errorf("protected value too short");
  auto key = userKey(keyDir_);
  if (!key.ok()) return key;
  std::string_view all = raw.value();
  std::string_view nonce = all.substr(0, kNonceLen);
  std::string_view sealed = all.substr(kNonceLen, all.size() - kNonceLen - kTagLen);
  std::string tag(all.substr(all.size() - kTagLen));
  CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  std::string plain(sealed.size(), '\0');
  int len = 0, tail = 0;
  bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, bytesOf(key.value()), bytesOf(nonce)) == 1 &&
            EVP_DecryptUpdate(ctx.get(), bytesOf(plain), &len, bytesOf(sealed), static_cast<int>(sealed.size())) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagLen, tag.data()) == 1 &&
            EVP_DecryptFinal_ex(ctx.get(), bytesOf(plain) + len, &tail) == 1;
  if (!ok) return errorf("the value was protected for another user");
  return plain;
}

}  // namespace hisabot::platform
