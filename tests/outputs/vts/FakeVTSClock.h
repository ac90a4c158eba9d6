#pragma once

#include "outputs/vts/VTSClock.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace kanvel::vts::testing {

// A clock that moves only when the test says so; due timers fire in time order while it advances.
class FakeVTSClock final : public VTSClock {
 public:
  double now() const override { return now_; }

  std::shared_ptr<VTSTimer> schedule(double delaySeconds, std::function<void()> task) override {
    return add(now_ + std::max(0.0, delaySeconds), 0, std::move(task));
  }

  std::shared_ptr<VTSTimer> scheduleRepeating(double intervalSeconds, std::function<void()> task) override {
    return add(now_, intervalSeconds, std::move(task));
  }

  // Fires every timer due up to now + seconds, each with the clock set to its own time.
  void advance(double seconds) {
    const double target = now_ + seconds;
    while (true) {
      std::shared_ptr<Timer> next;
      for (auto& timer : timers_) {
        if (timer->cancelled || timer->due > target + 1e-12) continue;
        if (!next || timer->due < next->due || (timer->due == next->due && timer->order < next->order)) next = timer;
      }
      if (!next) break;
      now_ = std::max(now_, next->due);
      if (next->interval > 0) {
        // Like the main loop: grid points missed while the loop stalled are skipped, not caught up.
        next->firings = std::max(next->firings + 1,
                                 static_cast<long long>(std::floor((now_ - next->origin) / next->interval + 1e-9)) + 1);
        next->due = next->origin + static_cast<double>(next->firings) * next->interval;
      } else {
        next->cancelled = true;
      }
      auto task = next->task;
      task();
      std::erase_if(timers_, [](const auto& t) { return t->cancelled; });
    }
    now_ = target;
  }

  // Moves the clock without firing anything, as a stalled main loop would.
  void jump(double seconds) { now_ += seconds; }

  // Fires what is due right now (zero-delay timers) without moving the clock.
  void runDue() { advance(0); }

  size_t armedTimers() const {
    return static_cast<size_t>(std::count_if(timers_.begin(), timers_.end(), [](const auto& t) { return !t->cancelled; }));
  }

 private:
  struct Timer final : VTSTimer {
    double due = 0;
    double origin = 0;
    double interval = 0;
    long long firings = 0;
    long long order = 0;
    bool cancelled = false;
    std::function<void()> task;
    void cancel() override { cancelled = true; }
  };

  std::shared_ptr<VTSTimer> add(double due, double interval, std::function<void()> task) {
    auto timer = std::make_shared<Timer>();
    timer->due = due;
    timer->origin = due;
    timer->interval = interval;
    timer->order = nextOrder_++;
    timer->task = std::move(task);
    timers_.push_back(timer);
    return timer;
  }

  double now_ = 1000;
  long long nextOrder_ = 0;
  std::vector<std::shared_ptr<Timer>> timers_;
};

}  // namespace kanvel::vts::testing
