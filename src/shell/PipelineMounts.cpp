#include "shell/PipelineMounts.h"

namespace kanvel {

PipelineMounts::PipelineMounts(Build build) : state_(std::make_shared<State>()) { state_->build = std::move(build); }

PipelineMounts::~PipelineMounts() {
  // Handles that outlive this object find nothing left to release.
  auto pipeline = std::move(state_->pipeline);
  state_.reset();
}

std::shared_ptr<void> PipelineMounts::mount() {
  ++state_->count;
  if (!state_->pipeline && state_->build) state_->pipeline = state_->build();
  std::weak_ptr<State> weak = state_;
  return std::shared_ptr<void>(static_cast<void*>(state_.get()), [weak](void*) { release(weak); });
}

void PipelineMounts::release(const std::weak_ptr<State>& weak) {
  auto state = weak.lock();
  if (!state || state->count == 0) return;
  if (--state->count > 0) return;
  // Moved out first: taking the pipeline down stops tracking, which may reach back here.
  auto pipeline = std::move(state->pipeline);
  pipeline.reset();
}

}  // namespace kanvel
