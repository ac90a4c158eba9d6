#pragma once

#include "settings/RawEnum.h"

#include <optional>
#include <string>

namespace kanvel {

enum class TrackingOutputProtocol { vtsAPI, iFacialMocapUDP, vmc };
enum class IFacialMocapDataVersion { v1, v2 };

template <>
struct RawEnumTable<TrackingOutputProtocol> {
  static constexpr std::array<RawCase<TrackingOutputProtocol>, 3> cases{{
      {TrackingOutputProtocol::vtsAPI, "vts", "protocol.vts"},
      {TrackingOutputProtocol::iFacialMocapUDP, "ifacial", "protocol.ifacial"},
      {TrackingOutputProtocol::vmc, "vmc", "protocol.vmc"},
  }};
};

template <>
struct RawEnumTable<IFacialMocapDataVersion> {
  static constexpr std::array<RawCase<IFacialMocapDataVersion>, 2> cases{{
      {IFacialMocapDataVersion::v1, "v1", "ifacial.version.v1"},
      {IFacialMocapDataVersion::v2, "v2", "ifacial.version.v2"},
  }};
};

// Maps every stored value, legacy spellings included, to the protocol in use. Always answers a case.
TrackingOutputProtocol resolvedTrackingOutputProtocol(const std::optional<std::string>& storedRaw);

}  // namespace kanvel
