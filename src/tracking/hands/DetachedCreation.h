#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <utility>

namespace kanvel {

// One landmarker being made on a thread of its own that nothing joins. Making one reads and checks
// a bundle of tens of megabytes, and a bundle on a slow disk or a network folder can take as long
// as it likes: whoever waits for it can give up (the application quits) without waiting for the
// read. The thread owns a share of the result alone; what it makes once nobody wants it is
// destroyed there.
template <class Made>
class DetachedCreation {
 public:
  explicit DetachedCreation(std::function<Made()> make) : state_(std::make_shared<State>()) {
    std::thread([state = state_, make = std::move(make)]() mutable {
      Made made = make();
      std::lock_guard lock(state->mutex);
      state->made.emplace(std::move(made));
      state->done.notify_all();
    }).detach();
  }

  // What was made, once it is; none when `stop` was requested first.
  std::optional<Made> wait(std::stop_token stop) {
    std::unique_lock lock(state_->mutex);
    if (!state_->done.wait(lock, stop, [&] { return state_->made.has_value(); })) return std::nullopt;
    std::optional<Made> made = std::move(state_->made);
    return made;
  }

  // Expires when the thread has ended and nobody holds this creation any more.
  std::weak_ptr<const void> watch() const { return state_; }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable_any done;
    std::optional<Made> made;
  };
  std::shared_ptr<State> state_;
};

}  // namespace kanvel
