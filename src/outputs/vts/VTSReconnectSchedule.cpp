#include "outputs/vts/VTSReconnectSchedule.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace kanvel::vts {
namespace {

// A timer may fire a hair before or after its moment; a second is counted as passed within this.
constexpr double kSlack = 1e-6;

}  // namespace

void VTSReconnectSchedule::plan(std::function<void(int64_t)> countdown, std::function<void()> due) {
  constexpr size_t kLast = std::size(kDelays) - 1;
  const double delay = kDelays[std::min(attempt_, kLast)];
  ++attempt_;
  dueAt_ = now() + delay;
  countdown_ = std::move(countdown);
  due_ = std::move(due);
  tick();
}

void VTSReconnectSchedule::cancel() {
  timer_.cancel();
  countdown_ = nullptr;
  due_ = nullptr;
}

std::optional<double> VTSReconnectSchedule::secondsLeft() const {
  if (!isPlanned()) return std::nullopt;
  return std::max(0.0, dueAt_ - now());
}

void VTSReconnectSchedule::tick() {
  const double left = dueAt_ - now();
  if (left <= kSlack) {
    auto due = std::move(due_);
    cancel();
    if (due) due();
    return;
  }
  const auto whole = static_cast<int64_t>(std::ceil(left - kSlack));
  // Wakes when one second fewer is left: the number shown never lags behind the wait.
  const double untilNext = left - static_cast<double>(whole - 1);
  timer_ = clock_.after(time::Seconds(untilNext), [this] { tick(); });
  // A copy: what the count runs may well cancel the plan, and with it the stored function.
  if (auto countdown = countdown_) countdown(whole);
}

}  // namespace kanvel::vts
