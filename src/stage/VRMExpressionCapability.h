#pragma once

#include "settings/Observable.h"

#include <string>
#include <vector>

namespace kanvel {

// What the loaded avatar can express; the avatar stage sets both flags when a model loads.
struct VRMExpressionCapability {
  Observable<bool> hasLoadedModel{false};
  Observable<bool> supportsPerfectSync{false};

  void clear();
  // A model that reports no perfect sync may still have it: its expression names decide.
  void applyFromVRMReady(bool ready, const std::vector<std::string>& expressionNames, bool perfectSyncSupported);
  // Perfect-sync models carry one expression per face blendshape; a cheek puff is the telltale one,
  // since no plain VRM preset has it.
  static bool detectPerfectSync(const std::vector<std::string>& expressionNames);
};

}  // namespace kanvel
