#include "outputs/vts/VTSClock.h"

#include <glib.h>

#include <algorithm>
#include <cmath>

namespace kanvel::vts {
namespace {

// One armed GLib timeout. The source holds a reference to the state, so cancelling from inside the
// task, or after the handle is gone, stays safe.
struct TimerState : std::enable_shared_from_this<TimerState> {
  std::function<void()> task;
  double interval = 0;  // 0 for a one-shot timer
  double origin = 0;
  long long firings = 0;
  guint source = 0;
  bool cancelled = false;
};

double monotonicSeconds() { return static_cast<double>(g_get_monotonic_time()) / 1e6; }

void arm(const std::shared_ptr<TimerState>& state, double delaySeconds);

gboolean fire(gpointer data) {
  auto holder = static_cast<std::shared_ptr<TimerState>*>(data);
  std::shared_ptr<TimerState> state = *holder;
  state->source = 0;
  if (state->cancelled) return G_SOURCE_REMOVE;
  if (state->interval > 0) {
    // Grid points missed while the loop was busy are skipped rather than fired back to back.
    double now = monotonicSeconds();
    auto missed = static_cast<long long>(std::floor((now - state->origin) / state->interval));
    state->firings = std::max(state->firings + 1, missed + 1);
    double next = state->origin + static_cast<double>(state->firings) * state->interval;
    arm(state, std::max(0.0, next - now));
  }
  auto task = state->task;  // the task may cancel its own timer
  task();
  return G_SOURCE_REMOVE;
}

void destroyHolder(gpointer data) { delete static_cast<std::shared_ptr<TimerState>*>(data); }

void arm(const std::shared_ptr<TimerState>& state, double delaySeconds) {
  auto milliseconds = static_cast<guint>(std::ceil(std::max(0.0, delaySeconds) * 1000.0));
  state->source = g_timeout_add_full(G_PRIORITY_DEFAULT, milliseconds, fire, new std::shared_ptr<TimerState>(state),
                                     destroyHolder);
}

class MainLoopTimer final : public VTSTimer {
 public:
  explicit MainLoopTimer(std::shared_ptr<TimerState> state) : state_(std::move(state)) {}
  void cancel() override {
    state_->cancelled = true;
    if (state_->source != 0) {
      g_source_remove(state_->source);
      state_->source = 0;
    }
  }

 private:
  std::shared_ptr<TimerState> state_;
};

class MainLoopClock final : public VTSClock {
 public:
  double now() const override { return monotonicSeconds(); }

  std::shared_ptr<VTSTimer> schedule(double delaySeconds, std::function<void()> task) override {
    auto state = std::make_shared<TimerState>();
    state->task = std::move(task);
    arm(state, delaySeconds);
    return std::make_shared<MainLoopTimer>(state);
  }

  std::shared_ptr<VTSTimer> scheduleRepeating(double intervalSeconds, std::function<void()> task) override {
    auto state = std::make_shared<TimerState>();
    state->task = std::move(task);
    state->interval = intervalSeconds;
    state->origin = monotonicSeconds();
    arm(state, 0);
    return std::make_shared<MainLoopTimer>(state);
  }
};

}  // namespace

VTSClock& mainLoopClock() {
  static MainLoopClock clock;
  return clock;
}

}  // namespace kanvel::vts
