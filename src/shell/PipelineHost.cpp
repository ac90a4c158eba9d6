#include "shell/PipelineHost.h"

namespace kanvel {

PipelineHost::PipelineHost(TrackingPipelineHooks::Shared shared, SnapshotSender& ifacial, SnapshotSender& vmc)
    : hooks_(shared) {
  std::vector<TrackingOutputForwarder::RoutedSender> senders{{TrackingSenderKind::iFacialMocap, ifacial},
                                                             {TrackingSenderKind::vmc, vmc}};
  forwarder_ = std::make_unique<TrackingOutputForwarder>(shared.preferences, shared.motion60, std::move(senders));
  hooks_.mount();
}

PipelineHost::~PipelineHost() {
  // No output may leave while tracking is being taken down.
  forwarder_.reset();
  hooks_.unmount();
}

}  // namespace kanvel
