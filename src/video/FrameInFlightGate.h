#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>

namespace kanvel {

// One frame at a time between the main thread and a sender's queue: the outputs never queue frames.
// Refusals are counted so that a sender can log the first and every 120th.
class FrameInFlightGate {
 public:
  // None when the caller now holds the slot; otherwise the refusal total, this refusal included.
  std::optional<int64_t> claim();
  // True when the caller now holds the slot; a refusal is logged at debug level, on the first and
  // every 120th, as "<sender> drop busy frame (total=<n>)".
  bool claimOrLogRefusal(const char* logCategory, std::string_view sender);
  void release();
  int64_t refusals() const;

 private:
  mutable std::mutex lock_;
  bool inFlight_ = false;
  int64_t refusals_ = 0;
};

}  // namespace kanvel
