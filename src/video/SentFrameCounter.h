#pragma once

#include "platform/dispatch/WeakFactory.h"
#include "settings/Observable.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace kanvel {

// The frames a sender's queue handed on since the sender started, published on the main thread into
// the sender's `framesSent` on the 1st and every 60th frame, each time with the info line
// "<prefix> frame sent #<n> <width>x<height>". Shared by the NDI and frame-sharing senders.
class SentFrameCounter {
 public:
  SentFrameCounter(Observable<int64_t>& published, const char* logCategory, std::string logPrefix);
  SentFrameCounter(const SentFrameCounter&) = delete;
  SentFrameCounter& operator=(const SentFrameCounter&) = delete;

  // Main thread, once the sender's queue has drained its previous run: the count starts at 0, and
  // counts of that run still on their way to the main thread are dropped.
  void restart();
  // Main thread: taken with each frame handed to the queue, so that its count reaches this run only.
  WeakRef<SentFrameCounter> target() const { return weak_.weak(); }
  // Send queue: one more frame handed on.
  void count(const WeakRef<SentFrameCounter>& target, int width, int height);

 private:
  void publish(int64_t n, int width, int height);

  Observable<int64_t>& published_;
  const char* logCategory_;
  std::string logPrefix_;
  std::atomic<int64_t> sent_{0};
  WeakFactory<SentFrameCounter> weak_{this};
};

}  // namespace kanvel
