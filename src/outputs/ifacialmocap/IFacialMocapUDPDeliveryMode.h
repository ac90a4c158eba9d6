#pragma once

#include "settings/RawEnum.h"

#include <string_view>

namespace kanvel {

// Where iFacialMocap datagrams go, in the order of the settings picker.
enum class IFacialMocapUDPDeliveryMode { unicast, broadcast, both };

template <>
struct RawEnumTable<IFacialMocapUDPDeliveryMode> {
  static constexpr std::array<RawCase<IFacialMocapUDPDeliveryMode>, 3> cases{{
      {IFacialMocapUDPDeliveryMode::unicast, "unicast", "delivery.unicast"},
      {IFacialMocapUDPDeliveryMode::broadcast, "broadcast", "delivery.broadcast"},
      {IFacialMocapUDPDeliveryMode::both, "both", "delivery.both"},
  }};
};

// A stored value that matches no case behaves as unicast.
constexpr IFacialMocapUDPDeliveryMode resolvedDeliveryMode(std::string_view raw) {
  return enumFromRaw<IFacialMocapUDPDeliveryMode>(raw).value_or(IFacialMocapUDPDeliveryMode::unicast);
}


}  // namespace kanvel
