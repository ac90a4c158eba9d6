#pragma once

#include "packages/focalis/CameraIntrinsics.h"
#include "platform/defaults/DefaultsDomain.h"
#include "platform/time/Clock.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace kanvel {

// Intrinsics per camera and capture resolution, kept across launches in the standard defaults domain
// under "moge.intrinsics.v1": a dictionary from storage keys to data blobs of compact JSON entries.
// No lock of its own: each operation rewrites the whole dictionary, so callers serialise them.
class MoGeIntrinsicsStore {
 public:
  static constexpr const char* kDefaultsKey = "moge.intrinsics.v1";

  struct Key {
    std::string deviceID;
    int64_t width = 0;
    int64_t height = 0;

    // "ABC|1280x720"
    std::string storageKey() const;
    bool operator==(const Key&) const = default;
  };

  struct Entry {
    float fx = 0;
    float fy = 0;
    float cx = 0;
    float cy = 0;
    int64_t width = 0;
    int64_t height = 0;
    std::string source;
    double updatedAt = 0;  // seconds since 1970-01-01 00:00:00 UTC

    // Compact JSON with the keys in field order; none when a value cannot be written (non-finite).
    std::optional<std::string> encodeJSON() const;
    // Every key is required, each of its type.
    static std::optional<Entry> decodeJSON(const std::string& text);

    bool operator==(const Entry&) const = default;
  };

  // An entry's "updatedAt" is the wall time of `clock` (seconds since 1970) when it is saved; the
  // clock must outlive the store.
  MoGeIntrinsicsStore(platform::DefaultsDomain& defaults, const time::Clock& clock);

  // Every problem (no value, a value of the wrong shape, no entry, an entry that does not decode)
  // reads as nothing, so the caller estimates anew.
  std::optional<focalis::CameraIntrinsics> load(const Key& key) const;
  // Silent on failure: an entry that cannot be encoded writes nothing.
  void save(const Key& key, const focalis::CameraIntrinsics& intrinsics) const;
  void remove(const Key& key) const;

 private:
  platform::DefaultsDomain& defaults_;
  const time::Clock& clock_;
};

}  // namespace kanvel

template <>
struct std::hash<kanvel::MoGeIntrinsicsStore::Key> {
  size_t operator()(const kanvel::MoGeIntrinsicsStore::Key& key) const noexcept {
    size_t seed = std::hash<std::string>()(key.deviceID);
    seed ^= std::hash<int64_t>()(key.width) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    seed ^= std::hash<int64_t>()(key.height) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    return seed;
  }
};
