#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace kanvel {

// The one tracking pipeline of the process, placed behind every main window's content. The first
// mount builds it and the last handle given back takes it down; further windows only count, so
// the per-frame chain and the output forwarder run once per snapshot however many windows are open.
// Main thread only.
class PipelineMounts {
 public:
  using Build = std::function<std::shared_ptr<void>()>;

  explicit PipelineMounts(Build build);
  ~PipelineMounts();
  PipelineMounts(const PipelineMounts&) = delete;
  PipelineMounts& operator=(const PipelineMounts&) = delete;

  // A handle that keeps the pipeline up while it lives.
  std::shared_ptr<void> mount();

  int64_t count() const { return state_->count; }
  bool isBuilt() const { return state_->pipeline != nullptr; }

 private:
  struct State {
    Build build;
    std::shared_ptr<void> pipeline;
    int64_t count = 0;
  };
  static void release(const std::weak_ptr<State>& weak);

  std::shared_ptr<State> state_;
};

}  // namespace kanvel
