#pragma once

#include "tracking/filters/OneEuroFilter.h"
#include "tracking/records/VectorTypes.h"

namespace kanvel {

// A unit quaternion filtered component by component with four OneEuroFilters. Inputs are moved
// into the hemisphere of the last output first, so q and -q (the same rotation) never make the
// components jump; the output is renormalised onto the unit sphere.
class OneEuroFilterQuaternion {
 public:
  OneEuroFilter x;
  OneEuroFilter y;
  OneEuroFilter z;
  OneEuroFilter w;
  Quatf last;  // identity until the first output

  void setParams(float minCutoff, float beta, float dCutoff);

  // Seeds every component with the normalised `q`, so that the next output continues from it.
  void reset(const Quatf& q);

  // Forgets all state; the next sample passes through (after the hemisphere step against the identity).
  void clear();

  Quatf filter(const Quatf& q, float dt);
};

}  // namespace kanvel
