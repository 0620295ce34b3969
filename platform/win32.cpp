// Windows implementation of the platform facilities, on the wide-character API throughout.
#include <winsock2.h>
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>
#include <wincrypt.h>
#include <tlhelp32.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "platform/command_line.h"
#include "platform/platform.h"
#include "platform/system.h"
#include "platform/win32_text.h"

namespace hisabot::platform {
namespace {

// The system's text for an error code, with context.
Err systemErr(DWORD code, const std::string& context) {
  wchar_t* text = nullptr;
  DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message = n ? wideToUtf8(std::wstring_view(text, n)) : "error " + std::to_string(code);
  if (text) ::LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.')) {
    message.pop_back();
  }
  return errorf(context + ": " + message);
}

// The calling thread's last error as the failed call left it, read when this is made:
// building the error's text allocates, which may change it. `LastError().with("open " +
// path)` is safe, as the object is made before the argument.
class LastError {
 public:
  Err with(const std::string& context) const { return systemErr(code_, context); }

 private:
  DWORD code_ = ::GetLastError();
};

class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() {
    if (valid()) ::CloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return h_; }
  bool valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }

 private:
  HANDLE h_;
};

HANDLE openForWriting(const std::string& path) {
  return ::CreateFileW(utf8ToWide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

Err writeAll(HANDLE h, std::string_view bytes, const std::string& path) {
  while (!bytes.empty()) {
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(h, bytes.data(), chunk, &written, nullptr)) return LastError().with("write " + path);
    bytes.remove_prefix(written);
  }
  return {};
}

SYSTEMTIME localNow() {
  SYSTEMTIME t;
  ::GetLocalTime(&t);
  return t;
}

bool isSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

std::vector<std::string> commandLineArgs(int argc, char** argv) {
  int n = 0;
  std::unique_ptr<wchar_t*, decltype(&::LocalFree)> wide(::CommandLineToArgvW(::GetCommandLineW(), &n), ::LocalFree);
  if (!wide) return {argv, argv + argc};
  std::vector<std::string> args;
  for (int i = 0; i < n; ++i) args.push_back(wideToUtf8(wide.get()[i]));
  return args;
}

std::string executablePath() {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return "";
    if (n < buf.size()) return wideToUtf8(std::wstring_view(buf.data(), n));
    if (buf.size() >= 32768) return "";
    buf.resize(buf.size() * 2);
  }
}

namespace {

// The variable's value, and whether it is set at all (an empty value counts as set).
std::pair<std::string, bool> lookupEnv(std::string_view name) {
  std::wstring wname = utf8ToWide(name);
  std::wstring value(256, L'\0');
  for (;;) {
    ::SetLastError(ERROR_SUCCESS);
    DWORD n = ::GetEnvironmentVariableW(wname.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (n == 0) return {"", ::GetLastError() != ERROR_ENVVAR_NOT_FOUND};
    if (n < value.size()) return {wideToUtf8(std::wstring_view(value.data(), n)), true};
    value.resize(n);  // n is the size needed, terminator included
  }
}

}  // namespace

std::string getEnv(std::string_view name) { return lookupEnv(name).first; }

bool hasEnv(std::string_view name) { return lookupEnv(name).second; }

std::string pathJoin(std::string_view dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  std::string out(dir);
  if (!isSeparator(out.back())) out += '\\';
  out += name;
  return out;
}

std::string dirName(std::string_view path) {
  auto cut = path.find_last_of("\\/");
  if (cut == std::string_view::npos) return ".";
  // Keep the separator of a root: "\" or "C:\".
  if (cut == 0 || (cut == 2 && path[1] == ':')) return std::string(path.substr(0, cut + 1));
  return std::string(path.substr(0, cut));
}

Res<std::string> ansiText(std::string_view utf8) {
  // With UTF-8 as the system code page the text is already in its form.
  if (::GetACP() == CP_UTF8) return std::string(utf8);
  std::wstring wide = utf8ToWide(utf8);
  if (wide.empty()) return std::string();
  BOOL lossy = FALSE;
  int n = ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                nullptr, &lossy);
  if (n <= 0 || lossy) return errorf("no 8-bit form of the text");
  std::string out(static_cast<size_t>(n), '\0');
  ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()), out.data(), n,
                        nullptr, nullptr);
  return out;
}

Res<std::string> readFile(const std::string& path) {
  Handle h(::CreateFileW(utf8ToWide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.valid()) return LastError().with("open " + path);
  std::string out;
  char buf[1 << 16];
  for (;;) {
    DWORD n = 0;
    if (!::ReadFile(h.get(), buf, sizeof buf, &n, nullptr)) return LastError().with("read " + path);
    if (n == 0) break;
    out.append(buf, n);
  }
  return out;
}

Err writeFile(const std::string& path, std::string_view bytes) {
  Handle h(openForWriting(path));
  if (!h.valid()) return LastError().with("open " + path);
  return writeAll(h.get(), bytes, path);
}

Err replaceFile(const std::string& path, std::string_view bytes) {
  // Saves may overlap, each on a thread of its own, so a copy is named by its process and thread.
  const size_t thread = std::hash<std::thread::id>{}(std::this_thread::get_id());
  std::string fresh = path + ".new" + std::to_string(currentProcessId()) + std::to_string(thread);
  Err e = writeFile(fresh, bytes);
  if (e.ok() && !::MoveFileExW(utf8ToWide(fresh).c_str(), utf8ToWide(path).c_str(),
                               MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    e = LastError().with("rename " + fresh);
  }
  if (!e.ok()) (void)removeFile(fresh);  // a part-written copy is of no use
  return e;
}

std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(std::filesystem::path(utf8ToWide(dir)), ec), end; !ec && it != end;
       it.increment(ec)) {
    names.push_back(wideToUtf8(it->path().filename().wstring()));
  }
  return names;
}

bool fileExists(const std::string& path) {
  return ::GetFileAttributesW(utf8ToWide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool isFile(const std::string& path) {
  DWORD attributes = ::GetFileAttributesW(utf8ToWide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

Err makeDirs(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(utf8ToWide(path)), ec);
  return ec ? errorf("mkdir " + path + ": " + ec.message()) : Err{};
}

Err removeFile(const std::string& path) {
  if (::DeleteFileW(utf8ToWide(path).c_str())) return {};
  DWORD code = ::GetLastError();
  if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return {};
  return systemErr(code, "remove " + path);
}

Err removeTree(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove_all(std::filesystem::path(utf8ToWide(path)), ec);
  return ec ? errorf("remove " + path + ": " + ec.message()) : Err{};
}

std::string localTimestamp() {
  SYSTEMTIME t = localNow();
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04u/%02u/%02u %02u:%02u:%02u", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                t.wSecond);
  return buf;
}

std::string localDate() {
  SYSTEMTIME t = localNow();
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04u-%02u-%02u", t.wYear, t.wMonth, t.wDay);
  return buf;
}

// Keys at rest: DPAPI in the current user's scope, as base64 text.
namespace {

struct LocalBlob {
  DATA_BLOB blob{0, nullptr};
  ~LocalBlob() {
    if (blob.pbData) ::LocalFree(blob.pbData);
  }
};

DATA_BLOB blobOf(std::string_view bytes) {
  return DATA_BLOB{static_cast<DWORD>(bytes.size()), reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()))};
}

std::string base64Encode(const DATA_BLOB& bytes) {
  constexpr DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
  DWORD n = 0;
  if (!::CryptBinaryToStringA(bytes.pbData, bytes.cbData, flags, nullptr, &n)) return "";
  std::string out(n, '\0');
  if (!::CryptBinaryToStringA(bytes.pbData, bytes.cbData, flags, out.data(), &n)) return "";
  out.resize(n);  // n no longer counts the terminator
  return out;
}

Res<std::string> base64Decode(std::string_view text) {
  DWORD n = 0;
  auto len = static_cast<DWORD>(text.size());
  if (!::CryptStringToBinaryA(text.data(), len, CRYPT_STRING_BASE64, nullptr, &n, nullptr, nullptr)) {
    return errorf("bad base64");
  }
  std::string out(n, '\0');
  if (!::CryptStringToBinaryA(text.data(), len, CRYPT_STRING_BASE64, reinterpret_cast<BYTE*>(out.data()), &n, nullptr,
                              nullptr)) {
    return errorf("bad base64");
  }
  out.resize(n);
  return out;
}

}  // namespace

std::string defaultSecretDir() { return ""; }

Res<std::string> SecretStore::protect(std::string_view plain) const {
  DATA_BLOB in = blobOf(plain);
  LocalBlob out;
  if (!::CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out.blob)) {
    return LastError().with("protect");
  }
  std::string text = base64Encode(out.blob);
  if (text.empty()) return errorf("base64 encoding failed");
  return text;
}

Res<std::string> SecretStore::unprotect(std::string_view protectedText) const {
  auto raw = base64Decode(protectedText);
  if (!raw.ok()) return raw;
  DATA_BLOB in = blobOf(raw.value());
  LocalBlob out;
  if (!::CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out.blob)) {
    return errorf("the value was protected for another user");
  }
  return std::string(reinterpret_cast<const char*>(out.blob.pbData), out.blob.cbData);
}

LogFile::~LogFile() {
  if (handle_) ::CloseHandle(static_cast<HANDLE>(handle_));
}

Err LogFile::open(const std::string& path, bool truncate) {
  if (handle_) ::CloseHandle(static_cast<HANDLE>(handle_));
  handle_ = nullptr;
  // Appending handles write at the end even while another process writes the same file.
  HANDLE h = truncate ? openForWriting(path)
                      : ::CreateFileW(utf8ToWide(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return LastError().with("open " + path);
  handle_ = h;
  return {};
}

void LogFile::write(std::string_view line) {
  if (!handle_) return;
  (void)writeAll(static_cast<HANDLE>(handle_), line, "log");  // a log that cannot be written changes nothing
}

void setExclusiveListener(std::intptr_t socket) {
  BOOL yes = TRUE;
  ::setsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes),
               sizeof yes);
}

bool waitSocket(std::intptr_t socket, bool forWrite, int timeoutMs) {
  WSAPOLLFD pfd{static_cast<SOCKET>(socket), static_cast<SHORT>(forWrite ? POLLOUT : POLLIN), 0};
  return ::WSAPoll(&pfd, 1, timeoutMs) > 0;
}

long long receiveSome(std::intptr_t socket, char* buffer, size_t size) {
  return ::recv(static_cast<SOCKET>(socket), buffer, static_cast<int>(std::min<size_t>(size, INT_MAX)), 0);
}

long long sendSome(std::intptr_t socket, const char* data, size_t size) {
  return ::send(static_cast<SOCKET>(socket), data, static_cast<int>(std::min<size_t>(size, INT_MAX)), 0);
}

void closeSocket(std::intptr_t socket) {
  ::shutdown(static_cast<SOCKET>(socket), SD_BOTH);
  ::closesocket(static_cast<SOCKET>(socket));
}

void shutdownSocket(std::intptr_t socket) { ::shutdown(static_cast<SOCKET>(socket), SD_BOTH); }

// Windows keeps the backlog of the first listen(); a second call changes nothing and fails nothing.
void widenBacklog(std::intptr_t socket) { (void)::listen(static_cast<SOCKET>(socket), SOMAXCONN); }

// Sockets have no small limit here; the C runtime's open files do.
size_t openFileLimit() { return static_cast<size_t>(_getmaxstdio()); }

void clearSocketError() { ::WSASetLastError(0); }

SocketError::SocketError() : code_(static_cast<long>(::WSAGetLastError())) {}

Err SocketError::with(const std::string& context) const {
  if (code_ == 0) return errorf(context + ": failed");
  return systemErr(static_cast<DWORD>(code_), context);
}

bool SocketError::addressInUse() const { return code_ == WSAEADDRINUSE || code_ == WSAEACCES; }

void writeStderr(std::string_view text) {
  HANDLE h = ::GetStdHandle(STD_ERROR_HANDLE);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  ::WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

void writeConsole(std::string_view text) {
  HANDLE h = ::GetStdHandle(STD_ERROR_HANDLE);
  if (h != nullptr && h != INVALID_HANDLE_VALUE) return writeStderr(text);
  if (!::AttachConsole(ATTACH_PARENT_PROCESS)) return;  // started from Explorer: nobody to tell
  Handle console(::CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                               nullptr));
  DWORD written = 0;
  if (console.valid()) ::WriteFile(console.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  ::FreeConsole();
}

// ---- shell facilities of the installer (system.h) ----

namespace {

class WindowsSystem final : public System {
 public:
  int messageBox(std::string_view text, std::string_view title, unsigned long style) override;
  Res<ProcessResult> startProcess(const ProcessLaunch& launch) override;
  Res<std::vector<RunningProcess>> runningProcesses() override;
  Err endProcess(unsigned long id, std::chrono::milliseconds wait) override;
  bool shellExecute(std::string_view verb, std::string_view file, std::string_view params) override;
  std::string driveRoot(char letter) override { return std::string(1, letter) + ":\\"; }
  std::string envVar(std::string_view name) override { return getEnv(name); }
  std::string tempDir() override;
  void pause(std::chrono::milliseconds duration) override { ::Sleep(static_cast<DWORD>(duration.count())); }
};

}  // namespace

std::unique_ptr<System> nativeSystem() { return std::make_unique<WindowsSystem>(); }

int WindowsSystem::messageBox(std::string_view text, std::string_view title, unsigned long style) {
  return ::MessageBoxW(nullptr, utf8ToWide(text).c_str(), utf8ToWide(title).c_str(), style);
}

namespace {

// Reads a pipe to its end; the child's copy of the write end must be closed already.
std::string drain(HANDLE pipe) {
  std::string out;
  char buf[4096];
  DWORD n = 0;
  while (::ReadFile(pipe, buf, sizeof buf, &n, nullptr) && n > 0) out.append(buf, n);
  return out;
}

}  // namespace

Res<ProcessResult> WindowsSystem::startProcess(const ProcessLaunch& launch) {
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESHOWWINDOW;
  si.wShowWindow = SW_HIDE;
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (launch.captureOutput) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    if (!::CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return LastError().with("pipe");
    ::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    si.dwFlags |= STARTF_USESTDHANDLES;
    si.hStdOutput = writeEnd;
  }
  Handle readGuard(readEnd);
  std::wstring line = utf8ToWide(commandLine(launch.program, launch.args, launch.rawTail));
  std::wstring dir = utf8ToWide(launch.workDir);
  PROCESS_INFORMATION pi{};
  BOOL started = ::CreateProcessW(nullptr, line.data(), nullptr, nullptr, launch.captureOutput,
                                  launch.creationFlags | CREATE_UNICODE_ENVIRONMENT, nullptr,
                                  dir.empty() ? nullptr : dir.c_str(), &si, &pi);
  Err startErr = started ? Err{} : LastError().with("start " + launch.program);
  if (writeEnd) ::CloseHandle(writeEnd);
  if (!started) return startErr;
  Handle process(pi.hProcess), thread(pi.hThread);
  ProcessResult result;
  if (launch.captureOutput) result.output = drain(readEnd);
  if (launch.wait || launch.captureOutput) {
    ::WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 0;
    if (::GetExitCodeProcess(pi.hProcess, &code)) result.exitCode = code;
  }
  return result;
}

Res<std::vector<RunningProcess>> WindowsSystem::runningProcesses() {
  Handle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot.valid()) return LastError().with("list the running programs");
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  std::vector<RunningProcess> out;
  for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more; more = ::Process32NextW(snapshot.get(), &entry)) {
    out.push_back({entry.th32ProcessID, wideToUtf8(entry.szExeFile)});
  }
  return out;
}

Err WindowsSystem::endProcess(unsigned long id, std::chrono::milliseconds wait) {
  std::string name = "process " + std::to_string(id);
  Handle process(::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id));
  if (!process.valid()) {
    if (::GetLastError() == ERROR_INVALID_PARAMETER) return {};  // no such process any more
    return LastError().with("open " + name);
  }
  // It may have ended between the listing and now, which denies the termination.
  if (!::TerminateProcess(process.get(), 1) && ::WaitForSingleObject(process.get(), 0) != WAIT_OBJECT_0) {
    return LastError().with("end " + name);
  }
  if (::WaitForSingleObject(process.get(), static_cast<DWORD>(wait.count())) != WAIT_OBJECT_0) {
    return errorf(name + " did not end within " + std::to_string(wait.count()) + " ms");
  }
  return {};
}

bool WindowsSystem::shellExecute(std::string_view verb, std::string_view file, std::string_view params) {
  // The shell may hand the verb to extensions that need COM on this thread.
  ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  auto result = ::ShellExecuteW(nullptr, utf8ToWide(verb).c_str(), utf8ToWide(file).c_str(),
                                utf8ToWide(params).c_str(), nullptr, SW_HIDE);
  return reinterpret_cast<INT_PTR>(result) > 32;
}

std::string WindowsSystem::tempDir() {
  wchar_t buf[MAX_PATH + 2];
  DWORD n = ::GetTempPathW(MAX_PATH + 2, buf);
  std::string dir = n ? wideToUtf8(std::wstring_view(buf, n)) : "";
  if (dir.size() > 3 && isSeparator(dir.back())) dir.pop_back();
  return dir;
}

std::string systemTool(std::string_view name) {
  wchar_t folder[MAX_PATH];
  UINT n = ::GetSystemDirectoryW(folder, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return "";  // no path runs nothing rather than whatever the search finds
  return pathJoin(wideToUtf8(std::wstring_view(folder, n)), std::string(name) + ".exe");
}

unsigned long currentProcessId() { return ::GetCurrentProcessId(); }

Res<std::vector<std::string>> listDir(const std::string& path) {
  std::error_code ec;
  std::vector<std::string> names;
  for (std::filesystem::directory_iterator it(std::filesystem::path(utf8ToWide(path)), ec), end; !ec && it != end;
       it.increment(ec)) {
    names.push_back(wideToUtf8(it->path().filename().wstring()));
  }
  if (ec) return errorf("list " + path + ": " + ec.message());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace hisabot::platform
