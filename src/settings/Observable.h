#pragma once

#include <sigc++/signal.h>

namespace kanvel {

// A value of an observable model whose setter notifies only on a real change.
template <class T>
class Observable {
 public:
  Observable() = default;
  explicit Observable(T initial) : value_(std::move(initial)) {}
  Observable(const Observable&) = delete;
  Observable& operator=(const Observable&) = delete;

  const T& get() const { return value_; }
  operator const T&() const { return value_; }

  // Answers whether the value changed.
  bool set(const T& value) {
    if (value == value_) return false;
    value_ = value;
    signalChanged.emit(value_);
    return true;
  }
  Observable& operator=(const T& value) {
    set(value);
    return *this;
  }

  sigc::signal<void(const T&)> signalChanged;

 private:
  T value_{};
};

}  // namespace kanvel
