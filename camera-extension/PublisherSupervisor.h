#pragma once

#include "platform/time/Clock.h"

#include <functional>
#include <string>

namespace kanvel::extension {

// Keeps one publisher child process running: a child that ends (a crash inside PipeWire, the
// daemon going away, no daemon yet) is started again after a delay that doubles with each end in a
// row, so a child that dies at once cannot spin; a child that ran long enough starts the count over.
class PublisherSupervisor {
 public:
  static constexpr time::Seconds kFirstDelay{1.0};
  static constexpr time::Seconds kLongestDelay{30.0};
  // A child that said why it could not publish (no PipeWire daemon yet) and ended cleanly costs a
  // process start: it is tried again at least this often, so that a daemon started later gets the
  // node within seconds. Only children that end without a word (crashes) wait up to kLongestDelay.
  static constexpr time::Seconds kLongestDelayAfterAReason{4.0};
  static constexpr time::Seconds kStableRun{60.0};

  enum class State { starting, published, unavailable };

  // Starts one child; false when no child could be started (that counts as an end).
  using Launch = std::function<bool()>;

  PublisherSupervisor(time::Clock& clock, Launch launch, std::function<void()> changed);
  PublisherSupervisor(const PublisherSupervisor&) = delete;
  PublisherSupervisor& operator=(const PublisherSupervisor&) = delete;

  void start();
  // What the running child said: its node is published, or why it cannot publish.
  void childReady();
  void childFailed(const std::string& reason);
  // The running child is gone.
  void childEnded();

  State state() const { return state_; }
  const std::string& reason() const { return reason_; }
  int launches() const { return launches_; }
  // The delay before the next start, once the current child has ended.
  time::Seconds pendingDelay() const { return delay_; }
  bool restartScheduled() const { return restart_.isActive(); }

 private:
  void launch();
  void set(State state, std::string reason);

  time::Clock& clock_;
  Launch launch_;
  std::function<void()> changed_;
  State state_ = State::starting;
  std::string reason_;
  int launches_ = 0;
  int endsInARow_ = 0;
  bool running_ = false;
  time::MonotonicTime readySince_{};
  bool ready_ = false;
  bool saidWhy_ = false;  // the running child reported why it cannot publish
  time::Seconds delay_{0.0};
  time::Timer restart_;
};

}  // namespace kanvel::extension
