/*
 * Reads the two standard clocks as seconds in double precision: the steady one keeps its own
 * arbitrary starting point, the system one is shifted from the Unix epoch to 2001.
 */
#include "pipeline/emotions/EmotionClock.h"

#include <chrono>

namespace kanvel {
namespace {

// Seconds from the Unix epoch to 2001-01-01 00:00:00 UTC.
constexpr double kReferenceDateOffset = 978307200.0;

}  // namespace

double SystemEmotionClock::monotonicSeconds() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double SystemEmotionClock::referenceDateSeconds() const {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count() -
         kReferenceDateOffset;
}

}  // namespace kanvel
