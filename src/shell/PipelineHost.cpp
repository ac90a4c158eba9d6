#include "shell/PipelineHost.h"

#include "settings/AppPreferences.h"

namespace kanvel {

PipelineHost::PipelineHost(TrackingPipelineHooks::Shared shared, SnapshotSender& ifacial, SnapshotSender& vmc)
    : shared_(shared), ifacial_(ifacial), vmc_(vmc), hooks_(shared) {
  buildForwarder();
  useModeConnection_ = shared_.preferences.useModeRaw.signalChanged.connect([this](const std::string&) {
    if (TrackingOutputForwarder::modeShowsOutputFor(shared_.preferences) != forwarder_->modeShowsOutput()) buildForwarder();
  });
  hooks_.mount();
}

PipelineHost::~PipelineHost() {
  useModeConnection_.disconnect();
  forwarder_.reset();
  hooks_.unmount();
}

void PipelineHost::buildForwarder() {
  forwarder_.reset();
  forwarder_ = std::make_unique<TrackingOutputForwarder>(shared_.preferences, shared_.motion60, ifacial_, vmc_,
                                                         TrackingOutputForwarder::modeShowsOutputFor(shared_.preferences));
}

}  // namespace kanvel
