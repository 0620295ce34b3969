// Error values: an operation that can fail returns Err, or Res<T> with its result.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

// What went wrong, for callers that answer differently by cause; most failures are `failed`.
enum class ErrKind : unsigned char { ok, failed, http, timeout, unreachable };

// Err{} is success. `status` carries the HTTP status of an `http` failure.
struct [[nodiscard]] Err {
  ErrKind kind = ErrKind::ok;
  std::string msg;
  int status = 0;

  bool ok() const { return kind == ErrKind::ok; }
  explicit operator bool() const { return !ok(); }
};

inline Err errorf(std::string msg, ErrKind kind = ErrKind::failed) { return Err{kind, std::move(msg)}; }

inline Err httpErr(std::string msg, int status) { return Err{ErrKind::http, std::move(msg), status}; }

// Prefixes an error with context ("Groq: ...") and keeps its kind and status.
inline Err wrapErr(const std::string& prefix, Err e) {
  if (e.ok()) return e;
  e.msg = prefix + e.msg;
  return e;
}

// A value or the failure that stopped it, never both.
template <class T>
class [[nodiscard]] Res {
 public:
  Res(T value) : value_(std::move(value)) {}
  // A failure: `return errorf("...");` in a function that returns Res.
  Res(Err failure) : err_(std::move(failure)) {
    if (err_.ok()) misuse("a result was made from a success without its value");
  }

  bool ok() const { return err_.ok(); }

  T& value() & { return checked(); }
  const T& value() const& { return const_cast<Res*>(this)->checked(); }
  T&& value() && { return std::move(checked()); }

  // The failure, or Err{} when there is a value.
  const Err& error() const { return err_; }

 private:
  [[noreturn]] static void misuse(const char* what) {
    std::fprintf(stderr, "hisabot: %s\n", what);
    std::abort();
  }

  T& checked() {
    if (!value_) misuse(("the value of a failure was read: " + err_.msg).c_str());
    return *value_;
  }

  std::optional<T> value_;
  Err err_;
};
