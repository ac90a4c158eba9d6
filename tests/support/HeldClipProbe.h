#pragma once

#include "platform/capture/GStreamerCaptureBackend.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <vector>

namespace kanvel::testing {

// A sample-clip probe that holds every call until the test releases it, whatever it is asked,
// keeping the stop tokens it was given; released, a call answers with `answer`. Its state outlives
// the test's frame: the probe threads are nobody's to join.
struct HeldClipProbe {
  using Answer = std::function<platform::capture::SampleClipInfo(const std::filesystem::path&)>;

  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    std::vector<std::stop_token> tokens;
  };
  std::shared_ptr<State> state = std::make_shared<State>();
  Answer answer;
  // Runs on the probe's thread as each call comes, before it is held (to wake a waiting main loop).
  std::function<void()> onCall;

  explicit HeldClipProbe(Answer answerWhenReleased, std::function<void()> called = {})
      : answer(std::move(answerWhenReleased)), onCall(std::move(called)) {}

  platform::capture::SampleClipProbe probe() const {
    return [state = state, answer = answer, onCall = onCall](const std::filesystem::path& path, std::stop_token stop) {
      {
        std::unique_lock lock(state->mutex);
        state->tokens.push_back(stop);
        state->changed.notify_all();
        if (onCall) onCall();
        state->changed.wait(lock, [&] { return state->released; });
      }
      return answer(path);
    };
  }
  size_t calls() const {
    std::lock_guard lock(state->mutex);
    return state->tokens.size();
  }
  bool stopRequested(size_t call) const {
    std::lock_guard lock(state->mutex);
    return state->tokens.at(call).stop_requested();
  }
  void waitUntilCalled(size_t count) const {
    std::unique_lock lock(state->mutex);
    ASSERT_TRUE(state->changed.wait_for(lock, std::chrono::seconds(60), [&] { return state->tokens.size() >= count; }));
  }
  void release() const {
    std::lock_guard lock(state->mutex);
    state->released = true;
    state->changed.notify_all();
  }
};

}  // namespace kanvel::testing
