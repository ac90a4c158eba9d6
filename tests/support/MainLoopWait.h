#pragma once

#include "video/FrameSinkPort.h"

#include <chrono>
#include <functional>
#include <glib.h>
#include <optional>
#include <thread>

namespace kanvel::testing {

// Runs the default main context until `done` answers true or `limit` has passed; whether it did.
// Answers posted from other threads (the sink's questions to the camera service) arrive this way.
inline bool iterateUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Runs what the main context has ready now.
inline void drainMainLoop() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

// A start of `sink` and its answer, waited for on the main loop.
inline SinkStart startAndWait(FrameSinkPort& sink) {
  std::optional<SinkStart> started;
  sink.start([&](const SinkStart& answer) { started = answer; });
  iterateUntil([&] { return started.has_value(); });
  return started.value_or(SinkStart{});
}

inline CameraServiceAnswer probeAndWait(FrameSinkPort& sink) {
  std::optional<CameraServiceAnswer> answer;
  sink.probe([&](const CameraServiceAnswer& heard) { answer = heard; });
  iterateUntil([&] { return answer.has_value(); });
  return answer.value_or(CameraServiceAnswer{});
}

}  // namespace kanvel::testing
