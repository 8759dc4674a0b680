// A value or the reason there is none. Used for ordinary outcomes that the
// caller turns into its own message (a parser's rejection, a checked sum);
// failures that end a command are exceptions instead.
#pragma once

#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace ferrovane::domain::shared {

template <class E>
struct Failure {
  E error;
};

template <class E>
Failure(E) -> Failure<E>;

inline Failure<std::string> fail(std::string message) {
  return Failure<std::string>{std::move(message)};
}

template <class T, class E = std::string>
class Result {
 public:
  Result(T value)
      : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT(google-explicit-constructor)
  template <class F>
  Result(Failure<F> failure)
      : state_(std::in_place_index<1>, E(std::move(failure.error))) {}  // NOLINT

  [[nodiscard]] bool ok() const noexcept { return state_.index() == 0; }
  explicit operator bool() const noexcept { return ok(); }

  [[nodiscard]] const T& value() const& {
    assert(ok());
    return std::get<0>(state_);
  }
  [[nodiscard]] T& value() & {
    assert(ok());
    return std::get<0>(state_);
  }
  [[nodiscard]] T&& value() && {
    assert(ok());
    return std::get<0>(std::move(state_));
  }
  [[nodiscard]] const E& error() const& {
    assert(!ok());
    return std::get<1>(state_);
  }
  [[nodiscard]] const T& operator*() const& { return value(); }
  [[nodiscard]] const T* operator->() const { return &value(); }

 private:
  std::variant<T, E> state_;
};

}  // namespace ferrovane::domain::shared
