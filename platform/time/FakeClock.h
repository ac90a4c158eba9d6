#pragma once

#include "platform/time/Clock.h"

#include <cstdint>
#include <map>
#include <memory>
#include <utility>

namespace kanvel::time {

// A clock that moves only when told to. `advance` walks time forward and fires every timer that
// falls due on the way, in order of due time (equal times in the order they were scheduled), with
// the clock reading each timer's own due time while it runs. Wall time moves with monotonic time
// unless set apart with `setWall`, as when the user changes the computer's clock.
class FakeClock final : public Clock {
 public:
  explicit FakeClock(MonotonicTime start = MonotonicTime(Seconds(1000.0)),
                     WallTime wallStart = wallTimeFromReferenceDate(800'000'000.0));
  ~FakeClock() override;

  MonotonicTime monotonicNow() const override { return now_; }
  WallTime wallNow() const override { return wallAtZero_ + now_.time_since_epoch(); }
  Timer after(Seconds delay, std::function<void()> task) override;
  Timer every(Seconds interval, std::function<void()> task) override;

  void advance(Seconds duration);
  // Moves the wall clock alone, by `offset`.
  void shiftWall(Seconds offset) { wallAtZero_ += offset; }
  void setWall(WallTime wall) { wallAtZero_ = wall - now_.time_since_epoch(); }

  // Timers still waiting to fire.
  std::size_t pendingCount() const { return pending_.size(); }
  // The due time of the next timer, or `now` when none is waiting.
  MonotonicTime nextDue() const;

 private:
  struct Entry;
  using Key = std::pair<MonotonicTime, uint64_t>;

  Timer add(MonotonicTime due, Seconds interval, std::function<void()> task);
  void remove(const Key& key);

  MonotonicTime now_;
  WallTime wallAtZero_;
  uint64_t sequence_ = 0;
  std::map<Key, std::shared_ptr<Entry>> pending_;
  std::shared_ptr<FakeClock*> self_;  // lets a handle that outlives the clock see that it is gone
};

}  // namespace kanvel::time
