#include "shell/PipelineHost.h"

#include "settings/AppPreferences.h"

namespace kanvel {

PipelineHost::PipelineHost(TrackingPipelineHooks::Shared shared, SnapshotSender& ifacial, SnapshotSender& vmc)
    : shared_(shared),
      senders_{{TrackingSenderKind::iFacialMocap, ifacial}, {TrackingSenderKind::vmc, vmc}},
      hooks_(shared) {
  buildForwarder();
  AppPreferences& p = shared_.preferences;
  connections_.push_back(p.useModeRaw.signalChanged.connect([this](const std::string&) { routingMayHaveChanged(); }));
  connections_.push_back(
      p.outputProtocolRaw.signalChanged.connect([this](const std::string&) { routingMayHaveChanged(); }));
  hooks_.mount();
}

PipelineHost::~PipelineHost() {
  connections_.clear();  // no routing change reaches a forwarder on its way out
  forwarder_.reset();
  hooks_.unmount();
}

void PipelineHost::routingMayHaveChanged() {
  if (shared_.preferences.outputRouting() != forwarder_->routing()) buildForwarder();
}

void PipelineHost::buildForwarder() {
  forwarder_.reset();
  forwarder_ = std::make_unique<TrackingOutputForwarder>(shared_.preferences.outputRouting(), shared_.motion60, senders_);
}

}  // namespace kanvel
