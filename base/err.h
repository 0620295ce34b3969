// Error values: an operation that can fail returns Err, or Res<T> with its result.
#pragma once

#include <string>
#include <utility>

// An empty message means no error. `status` carries an HTTP status where one applies.
struct [[nodiscard]] Err {
  std::string msg;
  int status = 0;

  bool ok() const { return msg.empty(); }
  explicit operator bool() const { return !msg.empty(); }
  // The %v form: the message, or "<nil>" when there is no error.
  std::string text() const { return msg.empty() ? "<nil>" : msg; }
};

template <class T>
struct [[nodiscard]] Res {
  T val{};
  Err err;

  Res() = default;
  Res(T v, Err e) : val(std::move(v)), err(std::move(e)) {}
  // A failure: `return errorf("...");` in a function that returns Res.
  Res(Err e) : err(std::move(e)) {}

  bool ok() const { return err.ok(); }
};

inline Err errorf(std::string msg) { return Err{std::move(msg)}; }

// Prefixes an error with context ("Groq: ...") and keeps its status.
inline Err wrapErr(const std::string& prefix, Err e) {
  if (e.ok()) return e;
  e.msg = prefix + e.msg;
  return e;
}
