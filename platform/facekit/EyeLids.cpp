#include "platform/facekit/EyeLids.h"

#include <algorithm>
#include <cmath>

namespace kanvel::facekit {

LidPair EyeLids::withGaze(const LidPair& lids, double lookDown) {
  const double closed = std::max(lids.left, lids.right), open = std::min(lids.left, lids.right);
  if (closed >= kWinkClosed && open <= kWinkOpen) return lids;
  const double shared = std::isfinite(lookDown) ? std::clamp(lookDown / kSharedFromLookDown, 0.0, 1.0) : 0.0;
  const double mean = (lids.left + lids.right) / 2;
  return {lids.left + (mean - lids.left) * shared, lids.right + (mean - lids.right) * shared};
}

}  // namespace kanvel::facekit
