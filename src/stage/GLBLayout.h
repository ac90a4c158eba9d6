#pragma once

#include <cstdint>
#include <string_view>

// The binary glTF container (.glb, and so .vrm): a 12-byte header, then chunks of an 8-byte header
// (length, type) and their data, all little-endian.
namespace kanvel::glb {

inline constexpr uint32_t kMagic = 0x46546C67;          // "glTF"
inline constexpr uint32_t kJSONChunkType = 0x4E4F534A;  // "JSON"
inline constexpr uint32_t kBINChunkType = 0x004E4942;   // "BIN\0"
inline constexpr uint64_t kHeaderSize = 12;
inline constexpr uint64_t kChunkHeaderSize = 8;

// The little-endian 32-bit number at `at`; the caller has checked that four bytes are there.
inline uint32_t u32le(std::string_view bytes, std::size_t at) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<uint8_t>(bytes[at + static_cast<std::size_t>(i)]);
  return value;
}

}  // namespace kanvel::glb
