/*
 * Joins status, rate and, for one sender, its message with middle dots: "Idle" at 29.97 gives
 * "Idle · 30.0 fps".
 */
#include "shell/StatusLine.h"

#include <charconv>
#include <cmath>

namespace kanvel {

std::string statusLineText(const std::string& trackingStatus, double fps, const OutputRouting& routing,
                           const std::string& vtubeStudioMessage) {
  char rate[32];
  // A rate that is not finite is written as 0.0 instead of "nan" or "inf".
  const double shown = std::isfinite(fps) ? fps : 0.0;
  const auto end = std::to_chars(rate, rate + sizeof rate, shown, std::chars_format::fixed, 1).ptr;
  std::string line = trackingStatus + " \u00B7 " + std::string(rate, end) + " fps";
  if (routing.sender == TrackingSenderKind::vtubeStudio && !vtubeStudioMessage.empty()) {
    line += " \u00B7 " + vtubeStudioMessage;
  }
  return line;
}

}  // namespace kanvel
