#pragma once

#include "platform/time/Time.h"

#include <functional>
#include <memory>

namespace kanvel::time {

// A pending one-shot or repeating timer. The handle owns it: destroying or reassigning the handle
// cancels the timer, so a callback never outlives the object that scheduled it. Cancelling from
// inside the timer's own callback is safe.
class Timer {
 public:
  class Control {
   public:
    virtual ~Control() = default;
    virtual void cancel() = 0;
    virtual bool isActive() const = 0;
  };

  Timer() = default;
  explicit Timer(std::shared_ptr<Control> control) : control_(std::move(control)) {}
  Timer(Timer&&) noexcept = default;
  Timer& operator=(Timer&& other) noexcept {
    if (this != &other) {
      cancel();
      control_ = std::move(other.control_);
    }
    return *this;
  }
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;
  ~Timer() { cancel(); }

  void cancel() {
    if (auto control = std::move(control_)) control->cancel();
  }
  // True while a one-shot timer has not fired and a repeating one has not been cancelled.
  bool isActive() const { return control_ && control_->isActive(); }

 private:
  std::shared_ptr<Control> control_;
};

// Both kinds of time and the timers of one thread (the main loop in the application). Reading the
// time is safe from any thread; timers are scheduled and fire on the owning thread only.
class Clock {
 public:
  virtual ~Clock() = default;

  virtual MonotonicTime monotonicNow() const = 0;
  virtual WallTime wallNow() const = 0;

  // Runs `task` once, `delay` from now.
  [[nodiscard]] virtual Timer after(Seconds delay, std::function<void()> task) = 0;

  // Runs `task` every `interval`, the first time one interval from now, on a grid fixed at the start:
  // ticks missed while the thread was busy are skipped, never fired back to back.
  [[nodiscard]] virtual Timer every(Seconds interval, std::function<void()> task) = 0;
};

}  // namespace kanvel::time
