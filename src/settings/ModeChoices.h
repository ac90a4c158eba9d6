#pragma once

#include "settings/AppEnumerations.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace kanvel {

// The settings a switch of the use mode sets, as they stand in one mode. The store keeps the user's
// last ones per mode, so that a switch back gives them back instead of the mode's defaults again.
struct ModeChoices {
  bool handTrackingEnabled = true;
  std::string visualizationModeRaw = "Both";
  bool showBlendshapePanel = false;

  bool operator==(const ModeChoices&) const = default;

  // What a first switch into `mode` sets, from the choices in force when it happens: Dudadu Zivode keeps
  // a 3D visualization and only lifts "2D Overlay" to "Both".
  static ModeChoices firstSwitchInto(AppUseMode mode, const ModeChoices& current);

  nlohmann::json toJSON() const;
  // A remembered record, its settings checked one by one: a missing one, one of the wrong type or an
  // unknown visualization takes the value of `fallback`.
  static ModeChoices fromJSON(const nlohmann::json& record, const ModeChoices& fallback);
};

// The remembered choices of every mode, as stored: an object from a mode's raw value to its record.
struct RememberedModeChoices {
  nlohmann::json records = nlohmann::json::object();
  bool altered = false;  // something stored was left out

  bool operator==(const RememberedModeChoices&) const = default;

  // What of `stored` can be used: the records of the application's own modes, each holding only the
  // settings a record has, of their types (an unknown visualization is left out). A value that is no
  // object gives no records. So a file cannot make every switch write back names or values no mode reads.
  static RememberedModeChoices checked(const std::optional<nlohmann::json>& stored);
};

}  // namespace kanvel
