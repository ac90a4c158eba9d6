#include "platform/time/GLibClock.h"

#include <glib.h>

#include <algorithm>
#include <cmath>

namespace kanvel::time {
namespace {

gint64 toMicroseconds(Seconds duration) {
  return std::max<gint64>(0, static_cast<gint64>(std::llround(duration.count() * 1e6)));
}

// The source and the handle share this record, so a callback that cancels its own timer, or a handle
// that outlives a fired one-shot, stays safe.
struct TimerSource final : Timer::Control, std::enable_shared_from_this<TimerSource> {
  struct Base {
    GSource source;  // must come first: GLib allocates and frees the whole record as a GSource
    std::weak_ptr<TimerSource>* owner;
  };

  std::function<void()> task;
  gint64 intervalMicroseconds = 0;  // 0 for a one-shot timer
  Base* base = nullptr;

  ~TimerSource() override { detach(); }

  void cancel() override {
    task = nullptr;
    detach();
  }
  bool isActive() const override { return base != nullptr; }

  void detach() {
    if (!base) return;
    GSource* source = &base->source;
    base = nullptr;
    g_source_destroy(source);
    g_source_unref(source);
  }

  void attach(gint64 readyTime);
  void dispatch();
};

gboolean dispatchSource(GSource* source, GSourceFunc, gpointer) {
  auto* base = reinterpret_cast<TimerSource::Base*>(source);
  if (auto owner = base->owner->lock()) owner->dispatch();
  return G_SOURCE_CONTINUE;  // a finished timer has already destroyed its source
}

void finalizeSource(GSource* source) {
  auto* base = reinterpret_cast<TimerSource::Base*>(source);
  delete base->owner;
  base->owner = nullptr;
}

GSourceFuncs kTimerFuncs = {nullptr, nullptr, dispatchSource, finalizeSource, nullptr, nullptr};

void TimerSource::attach(gint64 readyTime) {
  GSource* source = g_source_new(&kTimerFuncs, sizeof(Base));
  base = reinterpret_cast<Base*>(source);
  base->owner = new std::weak_ptr<TimerSource>(weak_from_this());
  g_source_set_ready_time(source, readyTime);
  g_source_set_name(source, "kanvel timer");
  g_source_attach(source, nullptr);
}

void TimerSource::dispatch() {
  auto self = shared_from_this();  // the task may drop the last handle
  if (intervalMicroseconds > 0 && base) {
    GSource* source = &base->source;
    const gint64 now = g_source_get_time(source);
    gint64 next = g_source_get_ready_time(source) + intervalMicroseconds;
    if (next <= now) next += ((now - next) / intervalMicroseconds + 1) * intervalMicroseconds;
    g_source_set_ready_time(source, next);
  } else {
    detach();
  }
  if (auto current = task) current();
}

Timer schedule(gint64 delayMicroseconds, gint64 intervalMicroseconds, std::function<void()> task) {
  auto timer = std::make_shared<TimerSource>();
  timer->task = std::move(task);
  timer->intervalMicroseconds = intervalMicroseconds;
  timer->attach(g_get_monotonic_time() + delayMicroseconds);
  return Timer(timer);
}

}  // namespace

MonotonicTime GLibClock::monotonicNow() const {
  return MonotonicTime(Seconds(static_cast<double>(g_get_monotonic_time()) / 1e6));
}

WallTime GLibClock::wallNow() const { return WallTime(Seconds(static_cast<double>(g_get_real_time()) / 1e6)); }

Timer GLibClock::after(Seconds delay, std::function<void()> task) {
  return schedule(toMicroseconds(delay), 0, std::move(task));
}

Timer GLibClock::every(Seconds interval, std::function<void()> task) {
  const gint64 step = std::max<gint64>(1, toMicroseconds(interval));
  return schedule(step, step, std::move(task));
}

GLibClock& GLibClock::shared() {
  static GLibClock clock;
  return clock;
}

}  // namespace kanvel::time
