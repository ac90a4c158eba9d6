#include "platform/time/GLibClock.h"

#include "platform/gobject/CallbackData.h"
#include "platform/gobject/MainLoopSource.h"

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
  // The handle may be dropped on any thread, and the source may still be dispatched meanwhile.
  using OwnerData = gobject::CallbackData<std::weak_ptr<TimerSource>>;
  struct Base {
    GSource source;  // must come first: GLib allocates and frees the whole record as a GSource
    gpointer owner;  // OwnerData
  };

  std::function<void()> task;
  gint64 intervalMicroseconds = 0;  // 0 for a one-shot timer
  gobject::MainLoopSource source;

  ~TimerSource() override { detach(); }

  void cancel() override {
    task = nullptr;
    detach();
  }
  bool isActive() const override { return source.get() != nullptr; }

  void detach() { source.reset(); }

  void attach(gint64 readyTime);
  void dispatch();
};

gboolean dispatchSource(GSource* source, GSourceFunc, gpointer) {
  auto* base = reinterpret_cast<TimerSource::Base*>(source);
  if (auto owner = TimerSource::OwnerData::of(base->owner).lock()) owner->dispatch();
  return G_SOURCE_CONTINUE;  // a finished timer has already destroyed its source
}

void finalizeSource(GSource* source) {
  auto* base = reinterpret_cast<TimerSource::Base*>(source);
  TimerSource::OwnerData::destroy(std::exchange(base->owner, nullptr));
}

GSourceFuncs kTimerFuncs = {nullptr, nullptr, dispatchSource, finalizeSource, nullptr, nullptr};

void TimerSource::attach(gint64 readyTime) {
  GSource* created = g_source_new(&kTimerFuncs, sizeof(Base));
  reinterpret_cast<Base*>(created)->owner = OwnerData::make(weak_from_this());
  g_source_set_ready_time(created, readyTime);
  g_source_set_name(created, "kanvel timer");
  source = gobject::MainLoopSource::attach(created);
}

void TimerSource::dispatch() {
  auto self = shared_from_this();  // the task may drop the last handle
  if (GSource* current = source.get(); intervalMicroseconds > 0 && current != nullptr) {
    const gint64 now = g_source_get_time(current);
    gint64 next = g_source_get_ready_time(current) + intervalMicroseconds;
    if (next <= now) next += ((now - next) / intervalMicroseconds + 1) * intervalMicroseconds;
    g_source_set_ready_time(current, next);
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
