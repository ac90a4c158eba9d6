#include "tracking/hands/CounterBoolState.h"

#include <algorithm>

namespace kanvel {

void CounterBoolState::set(bool input) {
  latestSetValue_ = input;
  if (input != targetValue_) {
    targetValue_ = input;
    currentCount_ = 1;
    return;
  }
  const int needed = targetValue_ ? onCount : offCount;
  currentCount_ = std::min(currentCount_ + 1, needed);
  if (currentCount_ >= needed) value_ = targetValue_;
}

}  // namespace kanvel
