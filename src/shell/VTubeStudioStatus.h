#pragma once

#include "outputs/vts/VTubeStudioClient.h"
#include "shell/RuntimePorts.h"

namespace kanvel {

// The shell's word for the VTube Studio client's connection state.
VTubeStudioStatusKind statusKindOf(const vts::VTubeStudioClient::Status& status);

}  // namespace kanvel
