#pragma once

#include <cassert>
#include <utility>
#include <variant>

namespace kanvel {

// The outcome of an operation that can fail: a value, or a typed error saying why. Errors are
// values, never exceptions, so that no failure crosses a subsystem boundary unseen and none is
// mistaken for a success.
template <class T, class E>
class [[nodiscard]] Result {
 public:
  static Result success(T value) { return Result(std::in_place_index<0>, std::move(value)); }
  static Result failure(E error) { return Result(std::in_place_index<1>, std::move(error)); }

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  const T& value() const& {
    assert(ok());
    return std::get<0>(state_);
  }
  T& value() & {
    assert(ok());
    return std::get<0>(state_);
  }
  T&& value() && {
    assert(ok());
    return std::get<0>(std::move(state_));
  }
  const T* operator->() const { return &value(); }
  const T& operator*() const& { return value(); }

  const E& error() const {
    assert(!ok());
    return std::get<1>(state_);
  }

  T valueOr(T fallback) const& { return ok() ? value() : std::move(fallback); }

  bool operator==(const Result&) const = default;

 private:
  template <std::size_t I, class V>
  Result(std::in_place_index_t<I> index, V&& v) : state_(index, std::forward<V>(v)) {}

  std::variant<T, E> state_;
};

// An operation that answers nothing but success or why it failed.
template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  static Result success() { return Result(); }
  static Result failure(E error) { return Result(std::move(error)); }

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const E& error() const {
    assert(!ok());
    return error_;
  }

  bool operator==(const Result&) const = default;

 private:
  Result() = default;
  explicit Result(E error) : error_(std::move(error)), failed_(true) {}

  E error_{};
  bool failed_ = false;
};

}  // namespace kanvel
