#pragma once

#include "vroidhub/VRoidHubError.h"

#include <ostream>

namespace kanvel {

inline void PrintTo(const VRoidHubError& error, std::ostream* out) {
  *out << "VRoidHubError{kind " << static_cast<int>(error.kind) << ", status " << error.status << ", body \"" << error.body << "\", code \""
       << error.code << "\", message \"" << error.message << "\", keychain " << error.keychainStatus << "}";
}

}  // namespace kanvel
