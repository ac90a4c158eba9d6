/*
 * Rounds a time up to a whole multiple of the redraw period.
 */
#include "pipeline/PanelLiveMeterStore.h"

#include <cmath>

namespace kanvel {

double PanelLiveMeterStore::nextTimelineTick(double absoluteTime, double periodSeconds) {
  // Negated so that a NaN period also returns the time unchanged.
  if (!(periodSeconds > 0)) return absoluteTime;
  return std::ceil(absoluteTime / periodSeconds) * periodSeconds;
}

}  // namespace kanvel
