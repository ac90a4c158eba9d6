#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace kanvel::platform {

// A serial queue: one thread of its own runs the posted tasks one at a time, in posting order.
// Destroying the queue runs the tasks already posted, then joins the thread. Tasks that must not
// keep their target alive capture it as std::weak_ptr (see `postWeak`).
class SerialQueue {
 public:
  explicit SerialQueue(std::string label);
  ~SerialQueue();
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  const std::string& label() const { return label_; }

  void post(std::function<void()> task);

  // Posts `task(target)` holding the target weakly: nothing runs when it is gone by then.
  template <class T, class F>
  void postWeak(const std::shared_ptr<T>& target, F task) {
    post([weak = std::weak_ptr<T>(target), task = std::move(task)]() mutable {
      if (auto strong = weak.lock()) task(*strong);
    });
  }

  // Runs `task` on the queue and waits for it. Never call it from the queue's own thread.
  void sync(const std::function<void()>& task);

  // Whether the caller runs on this queue's thread.
  bool isCurrent() const { return std::this_thread::get_id() == threadID_; }

  // The label of the queue the caller runs on, or empty outside every SerialQueue.
  static std::string currentLabel();

 private:
  // Shared with the thread, so that a thread left to finish after its queue died touches only this.
  struct State {
    std::string label;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> tasks;
    bool stopping = false;
  };
  static void run(std::shared_ptr<State> state);

  std::string label_;
  std::shared_ptr<State> state_;
  std::thread thread_;
  std::thread::id threadID_;
};

}  // namespace kanvel::platform
