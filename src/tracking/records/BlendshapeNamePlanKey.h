#pragma once

#include "tracking/records/BlendshapeNames.h"

#include <string>
#include <vector>

namespace kanvel {

struct TrackingSnapshot;

// Whether a snapshot's blendshapes carry the names, in the order, that per-name work was prepared
// for. Frame after frame the tracker hands on one shared list, so the address settles it; a
// snapshot without that list, or with another one, is compared name by name, so a wrong answer
// never depends on where a list happens to live.
class BlendshapeNamePlanKey {
 public:
  // True when the names are the remembered ones. A different list with the same names is taken
  // over, so that the next frame is settled by its address again.
  bool matches(const TrackingSnapshot& snapshot);
  void remember(const TrackingSnapshot& snapshot);

 private:
  bool sameNames(const TrackingSnapshot& snapshot) const;

  bool valid_ = false;
  BlendshapeNameList list_;
  std::vector<std::string> names_;
};

}  // namespace kanvel
