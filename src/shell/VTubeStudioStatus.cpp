/*
 * Translates the client's status into the shell's, kind for kind, except that an error with a
 * `retryIn` value becomes `retrying`.
 */
#include "shell/VTubeStudioStatus.h"

namespace kanvel {

VTubeStudioStatusKind statusKindOf(const vts::VTubeStudioClient::Status& status) {
  using Kind = vts::VTubeStudioClient::Status::Kind;
  switch (status.kind) {
    case Kind::error: return status.retryIn ? VTubeStudioStatusKind::retrying : VTubeStudioStatusKind::error;
    case Kind::disconnected: return VTubeStudioStatusKind::disconnected;
    case Kind::connecting: return VTubeStudioStatusKind::connecting;
    case Kind::waitingForPermission: return VTubeStudioStatusKind::waitingForPermission;
    case Kind::authenticated: return VTubeStudioStatusKind::authenticated;
  }
  // Reached only by a value outside the enumerators; without a `default`, compilers can warn about
  // an unhandled kind.
  return VTubeStudioStatusKind::disconnected;
}

}  // namespace kanvel
