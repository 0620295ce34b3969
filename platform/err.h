// Error values: an operation that can fail returns Err, or Res<T> with its result.
#pragma once

#include <string>
#include <utility>

// An empty message means no error. `status` carries an HTTP status where one applies.
struct Err {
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

  bool ok() const { return err.ok(); }
};

inline Err errorf(std::string msg) { return Err{std::move(msg)}; }

// Prefixes an error with context ("Groq: ...") and keeps its status.
inline Err wrapErr(const std::string& prefix, Err e) {
  if (e.ok()) return e;
  e.msg = prefix + e.msg;
  return e;
}
