#include "settings/ModeChoices.h"

namespace kanvel {
namespace {

constexpr const char* kHandTrackingKey = "handTracking";
constexpr const char* kVisualizationKey = "visualization";
constexpr const char* kSidePanelKey = "sidePanel";

bool booleanOr(const nlohmann::json& record, const char* key, bool fallback) {
  const auto found = record.find(key);
  return found != record.end() && found->is_boolean() ? found->get<bool>() : fallback;
}

}  // namespace

ModeChoices ModeChoices::firstSwitchInto(AppUseMode mode, const ModeChoices& current) {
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
