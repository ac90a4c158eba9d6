#include "platform/time/FakeClock.h"

namespace kanvel::time {

struct FakeClock::Entry final : Timer::Control {
  std::weak_ptr<FakeClock*> clock;
  Key key;
  Seconds interval{0};  // 0 for a one-shot timer
  std::function<void()> task;
  bool active = true;

  void cancel() override {
    if (!active) return;
    active = false;
    task = nullptr;
    if (auto owner = clock.lock()) (*owner)->remove(key);
  }
  bool isActive() const override { return active; }
};

FakeClock::FakeClock(MonotonicTime start, WallTime wallStart)
    : now_(start), wallAtZero_(wallStart - start.time_since_epoch()), self_(std::make_shared<FakeClock*>(this)) {}

FakeClock::~FakeClock() {
  self_.reset();
  for (auto& [key, entry] : pending_) entry->active = false;
}

Timer FakeClock::after(Seconds delay, std::function<void()> task) {
  return add(now_ + (delay < Seconds(0) ? Seconds(0) : delay), Seconds(0), std::move(task));
}

Timer FakeClock::every(Seconds interval, std::function<void()> task) {
  return add(now_ + interval, interval, std::move(task));
}

Timer FakeClock::add(MonotonicTime due, Seconds interval, std::function<void()> task) {
  auto entry = std::make_shared<Entry>();
  entry->clock = self_;
  entry->key = {due, sequence_++};
  entry->interval = interval;
  entry->task = std::move(task);
  pending_.emplace(entry->key, entry);
  return Timer(entry);
}

void FakeClock::remove(const Key& key) { pending_.erase(key); }

MonotonicTime FakeClock::nextDue() const { return pending_.empty() ? now_ : pending_.begin()->first.first; }

void FakeClock::advance(Seconds duration) {
  const MonotonicTime target = now_ + duration;
  while (!pending_.empty() && pending_.begin()->first.first <= target) {
    auto entry = pending_.begin()->second;
    pending_.erase(pending_.begin());
    now_ = entry->key.first;
    if (entry->interval > Seconds(0)) {
      entry->key = {now_ + entry->interval, sequence_++};
      pending_.emplace(entry->key, entry);
    } else {
      entry->active = false;
    }
    if (auto task = entry->task) task();
  }
  now_ = target;
}

}  // namespace kanvel::time
