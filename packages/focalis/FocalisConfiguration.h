#pragma once

#include <cstdint>

namespace kanvel::focalis {

struct FocalisConfiguration {
  int64_t maxSide = 518;           // longest side of the model input; frames are only ever scaled down
  int64_t numTokens = 1800;        // handed to the model's optional "num_tokens" input
  int64_t intraOpNumThreads = 4;   // at least 1 is used
  bool forceSquarePixels = true;   // report fx equal to fy

  // The settings the application runs with.
  static const FocalisConfiguration kDefault;

  bool operator==(const FocalisConfiguration&) const = default;
};

inline constexpr FocalisConfiguration FocalisConfiguration::kDefault{518, 1800, 4, true};

}  // namespace kanvel::focalis
