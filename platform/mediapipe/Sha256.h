#pragma once

#include <cstddef>
#include <span>
#include <string>

namespace kanvel::mediapipe {

// The SHA-256 of `bytes` in lower-case hexadecimal.
std::string sha256Hex(std::span<const std::byte> bytes);

}  // namespace kanvel::mediapipe
