#pragma once

#include "platform/time/Time.h"

#include <string>

namespace kanvel {

// The signed-in user's VRoid Hub tokens.
struct VRoidHubTokenBundle {
  std::string accessToken;
  std::string refreshToken;
  time::WallTime expiresAt;
  bool operator==(const VRoidHubTokenBundle&) const = default;
};

}  // namespace kanvel
