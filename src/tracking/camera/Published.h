#pragma once

#include <sigc++/signal.h>

namespace kanvel {

// An observable value of a model object: assigning notifies only when the new value differs.
template <class T>
class Published {
 public:
  explicit Published(T initial) : value_(std::move(initial)) {}
  Published(const Published&) = delete;
  Published& operator=(const Published&) = delete;

  const T& get() const { return value_; }
  operator const T&() const { return value_; }

  void set(const T& value) {
    if (value == value_) return;
    value_ = value;
    signalChanged.emit(value_);
  }

  sigc::signal<void(const T&)> signalChanged;

 private:
  T value_;
};

}  // namespace kanvel
