#include "platform/dispatch/SerialQueue.h"

#include <future>

namespace kanvel::platform {

namespace {
thread_local const std::string* currentQueueLabel = nullptr;
}

SerialQueue::SerialQueue(std::string label)
    : label_(label), state_(std::make_shared<State>()) {
  state_->label = std::move(label);
  thread_ = std::thread(&SerialQueue::run, state_);
  threadID_ = thread_.get_id();
}

SerialQueue::~SerialQueue() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  state_->wake.notify_one();
  // A task that drops the queue's last owner destroys the queue on its own thread; joining there
  // would deadlock, so that thread finishes the remaining tasks by itself.
  if (isCurrent()) thread_.detach();
  else thread_.join();
}

void SerialQueue::post(std::function<void()> task) {
  {
    std::lock_guard lock(state_->mutex);
    state_->tasks.push_back(std::move(task));
  }
  state_->wake.notify_one();
}

void SerialQueue::sync(const std::function<void()>& task) {
  std::promise<void> done;
  post([&] {
    task();
    done.set_value();
  });
  done.get_future().wait();
}

std::string SerialQueue::currentLabel() { return currentQueueLabel ? *currentQueueLabel : std::string(); }

void SerialQueue::run(std::shared_ptr<State> state) {
  currentQueueLabel = &state->label;
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(state->mutex);
      state->wake.wait(lock, [&] { return state->stopping || !state->tasks.empty(); });
      if (state->tasks.empty()) break;
      task = std::move(state->tasks.front());
      state->tasks.pop_front();
    }
    task();
  }
  currentQueueLabel = nullptr;
}

}  // namespace kanvel::platform
