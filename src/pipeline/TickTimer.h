#pragma once

#include <functional>

namespace kanvel {

// A repeating timer on the thread that owns it (the main loop in the application). Logic classes take
// one by reference so that they stay free of the main-loop library and a test can fire ticks by hand.
// The first tick comes one interval after start(); the callback runs on the owner's thread and may
// call stop(). A timer serves one owner at a time.
class TickTimer {
 public:
  virtual ~TickTimer() = default;
  // Starts ticking every `intervalSeconds`; a running timer is restarted with the new callback.
  virtual void start(double intervalSeconds, std::function<void()> callback) = 0;
  // Cancels the timer and drops the callback; a stopped timer stays stopped.
  virtual void stop() = 0;
  virtual bool isRunning() const = 0;
};

// A timer that ticks only when a test calls fire().
class ManualTickTimer final : public TickTimer {
 public:
  void start(double intervalSeconds, std::function<void()> callback) override {
    interval_ = intervalSeconds;
    callback_ = std::move(callback);
    ++starts_;
  }
  void stop() override { callback_ = nullptr; }
  bool isRunning() const override { return static_cast<bool>(callback_); }

  // Runs one tick when running; answers whether it did.
  bool fire() {
    if (!callback_) return false;
    auto callback = callback_;  // the tick may stop the timer
    callback();
    return true;
  }
  double interval() const { return interval_; }
  int starts() const { return starts_; }

 private:
  std::function<void()> callback_;
  double interval_ = 0;
  int starts_ = 0;
};

}  // namespace kanvel
