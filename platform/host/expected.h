// A value or the text of what went wrong, for the host code (the simulated device, the payload
// tools, the host runner); the stages answer with plain booleans instead.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace fw {

// The failure side: a one-line text a person can act on.
struct Unexpected {
  std::string error;
  explicit Unexpected(std::string text) : error(std::move(text)) {}
};

template <typename T>
class [[nodiscard]] Expected {
 public:
  Expected(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Expected(Unexpected failure) : state_(std::in_place_index<1>, std::move(failure.error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // The value; only when ok(). get_if, not get: nothing here throws.
  T& operator*() & { return *std::get_if<0>(&state_); }
  const T& operator*() const& { return *std::get_if<0>(&state_); }
  T&& operator*() && { return std::move(*std::get_if<0>(&state_)); }
  T* operator->() { return std::get_if<0>(&state_); }
  const T* operator->() const { return std::get_if<0>(&state_); }

  // What went wrong; only when !ok().
  const std::string& error() const { return *std::get_if<1>(&state_); }

 private:
  std::variant<T, std::string> state_;
};

// Success without a value, or what went wrong.
template <>
class [[nodiscard]] Expected<void> {
 public:
  Expected() = default;
  Expected(Unexpected failure) : error_(std::move(failure.error)), failed_(true) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  // What went wrong; empty when ok(), so a test can compare it with "".
  const std::string& error() const { return error_; }

 private:
  std::string error_;
  bool failed_ = false;
};

}  // namespace fw
