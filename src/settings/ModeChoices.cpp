/*
 * Converts the per-mode choices to and from JSON and filters remembered records down to what can
 * be used. `checked` keeps the known modes and well-typed settings of a stored object, and
 * `fromJSON` lays one record over a fallback. Both judge a setting by the same type and
 * enumeration tests, so a record that passed the filter is read back in full.
 */
#include "settings/ModeChoices.h"

namespace kanvel {
namespace {

// These names are the stored format, shared by writer and readers; after a rename, settings saved
// under the old name would be ignored.
constexpr const char* kHandTrackingKey = "handTracking";
constexpr const char* kVisualizationKey = "visualization";
constexpr const char* kSidePanelKey = "sidePanel";

bool booleanOr(const nlohmann::json& record, const char* key, bool fallback) {
  const auto found = record.find(key);
  return found != record.end() && found->is_boolean() ? found->get<bool>() : fallback;
}

bool isVisualization(const nlohmann::json& value) {
  return value.is_string() && enumFromRaw<VisualizationMode>(value.get<std::string>()).has_value();
}

// The settings of a record that are of their types; none when nothing of it can be used.
std::optional<nlohmann::json> usableRecord(const nlohmann::json& record) {
  if (!record.is_object()) return std::nullopt;
  nlohmann::json usable = nlohmann::json::object();
  for (const char* key : {kHandTrackingKey, kSidePanelKey}) {
    if (const auto found = record.find(key); found != record.end() && found->is_boolean()) usable[key] = *found;
  }
  if (const auto found = record.find(kVisualizationKey); found != record.end() && isVisualization(*found)) {
    usable[kVisualizationKey] = *found;
  }
  // A record without one usable setting is dropped altogether, even if it was stored as an empty
  // object.
  if (usable.empty()) return std::nullopt;
  return usable;
}

}  // namespace

RememberedModeChoices RememberedModeChoices::checked(const std::optional<nlohmann::json>& stored) {
  RememberedModeChoices result;
  // Nothing stored counts as unaltered, unlike a stored value of the wrong type.
  if (!stored) return result;
  if (!stored->is_object()) {
    result.altered = true;
    return result;
  }
  for (AppUseMode mode : allCases<AppUseMode>()) {
    const auto record = stored->find(std::string(rawValue(mode)));
    if (record == stored->end()) continue;
    if (auto usable = usableRecord(*record)) result.records[std::string(rawValue(mode))] = std::move(*usable);
  }
  // Comparing the whole object catches every kind of omission, such as an unknown mode, an extra
  // setting or a wrongly typed one.
  result.altered = result.records != *stored;
  return result;
}

ModeChoices ModeChoices::firstSwitchInto(AppUseMode mode, const ModeChoices& current) {
  // Ignores `current`: hand tracking off, 2D overlay, side panel shown.
  if (mode == AppUseMode::faceLink) return {false, std::string(rawValue(VisualizationMode::overlay2D)), true};
  ModeChoices result{true, current.visualizationModeRaw, false};
  if (result.visualizationModeRaw == rawValue(VisualizationMode::overlay2D)) {
    result.visualizationModeRaw = std::string(rawValue(VisualizationMode::both));
  }
  return result;
}

nlohmann::json ModeChoices::toJSON() const {
  return {{kHandTrackingKey, handTrackingEnabled}, {kVisualizationKey, visualizationModeRaw}, {kSidePanelKey, showBlendshapePanel}};
}

ModeChoices ModeChoices::fromJSON(const nlohmann::json& record, const ModeChoices& fallback) {
  if (!record.is_object()) return fallback;
  // Starting from the fallback leaves the visualization at its value unless the record holds a
  // known one.
  ModeChoices result = fallback;
  result.handTrackingEnabled = booleanOr(record, kHandTrackingKey, fallback.handTrackingEnabled);
  result.showBlendshapePanel = booleanOr(record, kSidePanelKey, fallback.showBlendshapePanel);
  const auto visualization = record.find(kVisualizationKey);
  if (visualization != record.end() && visualization->is_string() &&
      enumFromRaw<VisualizationMode>(visualization->get<std::string>())) {
    result.visualizationModeRaw = visualization->get<std::string>();
  }
  return result;
}

}  // namespace kanvel
