#include "pipeline/TrackingOutputForwarder.h"

#include "pipeline/SnapshotSender.h"
#include "pipeline/TrackingSnapshotInterpolator.h"
#include "settings/AppPreferences.h"
#include "settings/TrackingOutputProtocol.h"

namespace kanvel {

TrackingOutputForwarder::TrackingOutputForwarder(AppPreferences& preferences, TrackingSnapshotInterpolator& motion60,
                                                 SnapshotSender& ifacial, SnapshotSender& vmc, bool modeShowsOutput)
    : preferences_(preferences), ifacial_(ifacial), vmc_(vmc), modeShowsOutput_(modeShowsOutput) {
  // The interpolator announces only outputs that differ from the previous one, so a settled output
  // sends nothing.
  connection_ = motion60.signalOutputChanged.connect([this](const TrackingSnapshot& output) { forward(output); });
}

TrackingOutputForwarder::~TrackingOutputForwarder() { connection_.disconnect(); }

bool TrackingOutputForwarder::modeShowsOutputFor(const AppPreferences& preferences) {
  return enumFromRaw<AppUseMode>(preferences.useModeRaw.get()) != AppUseMode::avatarStudio;
}

void TrackingOutputForwarder::forward(const TrackingSnapshot& output) {
  if (!modeShowsOutput_) return;
  switch (resolvedTrackingOutputProtocol(preferences_.outputProtocolRaw.get())) {
    case TrackingOutputProtocol::iFacialMocapUDP: ifacial_.send(output); break;
    case TrackingOutputProtocol::vmc: vmc_.send(output); break;
    case TrackingOutputProtocol::vtsAPI: break;
  }
}

}  // namespace kanvel
