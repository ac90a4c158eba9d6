#include "editors/mapping/VTSMappingManagerEditing.h"

namespace kanvel {

VTSMappingManagerEditing::VTSMappingManagerEditing(vts::VTubeStudioClient& client, vts::VTSMappingManager& manager)
    : client_(client), manager_(manager) {
  auto changed = [this](const auto&) { signalChanged.emit(); };
  // The status changes with every refused injection, once a frame while VTube Studio refuses; the
  // editor reads only whether the client is authenticated.
  wasAuthenticated_ = isAuthenticated();
  connections_.emplace_back(client_.signalStatusChanged().connect([this](const auto&) {
    if (isAuthenticated() == wasAuthenticated_) return;
    wasAuthenticated_ = !wasAuthenticated_;
    signalChanged.emit();
  }));
  connections_.emplace_back(manager_.signalMappingProfileChanged().connect(changed));
  connections_.emplace_back(manager_.signalMappingDirtyChanged().connect(changed));
  connections_.emplace_back(manager_.signalLive2DParametersChanged().connect(changed));
  connections_.emplace_back(manager_.signalIsScanningMappingChanged().connect(changed));
  connections_.emplace_back(manager_.signalMappingErrorChanged().connect(changed));
}

bool VTSMappingManagerEditing::isAuthenticated() const {
  return client_.status().kind == vts::VTubeStudioClient::Status::Kind::authenticated;
}

}  // namespace kanvel
