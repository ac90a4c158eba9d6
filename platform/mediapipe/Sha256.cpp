#include "platform/mediapipe/Sha256.h"

#include <glib.h>

#include <algorithm>
#include <memory>

namespace kanvel::mediapipe {

std::string sha256Hex(std::span<const std::byte> bytes) {
  std::unique_ptr<GChecksum, decltype(&g_checksum_free)> checksum(g_checksum_new(G_CHECKSUM_SHA256), &g_checksum_free);
  // g_checksum_update takes a signed length: feed very large inputs in parts.
  constexpr std::size_t kPart = std::size_t{1} << 30;
  for (std::size_t at = 0; at < bytes.size(); at += kPart) {
    const std::size_t n = std::min(kPart, bytes.size() - at);
    g_checksum_update(checksum.get(), reinterpret_cast<const guchar*>(bytes.data() + at), static_cast<gssize>(n));
  }
  return g_checksum_get_string(checksum.get());
}

}  // namespace kanvel::mediapipe
