#pragma once

#include "settings/Observable.h"

namespace kanvel {

// What the loaded avatar can express; the avatar stage sets both flags when a model loads.
struct VRMExpressionCapability {
  Observable<bool> hasLoadedModel{false};
  Observable<bool> supportsPerfectSync{false};
};

}  // namespace kanvel
