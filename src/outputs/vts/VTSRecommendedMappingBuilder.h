#pragma once

#include "outputs/vts/VTSMappingProfile.h"

#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// A proposed mapping for a VTube Studio model: one channel per tracking input the client sends, aimed
// at the Live2D parameter whose name most plausibly belongs to it. Names only: exact names, a fixed
// alias table, loose containment, and a preference for parameters the model's expressions use. Each
// Live2D parameter goes to one input at most; earlier inputs win a contested parameter.
namespace kanvel::vts::VTSRecommendedMappingBuilder {

struct InRange {
  float min = 0;
  float max = 1;
  bool operator==(const InRange&) const = default;
};

// The 71 input ids, in channel and priority order.
std::vector<std::string> candidateInputIDs();

// (-30, 30) for the head angles and positions, (0, 1) for every other id.
InRange defaultInRange(std::string_view inputID);

// Normalised Live2D names tried for an input, in order; none for inputs outside the table.
const std::vector<std::string_view>& aliases(std::string_view inputID);

// Full Unicode lower case without "_", "-" and spaces: "Param_Mouth-Open Y" -> "parammouthopeny".
std::string normalizedName(std::string_view name);

using ExpressionParamNames = std::set<std::string>;

// One build's index of the model's parameters: normalised name to the first parameter with it.
struct LiveIndex {
  explicit LiveIndex(const std::vector<VTSLive2DParameter>& live2D);
  const std::vector<VTSLive2DParameter>& live2D;
  std::vector<std::string> normalized;  // parallel to live2D
  std::unordered_map<std::string, size_t> byNorm;
};

struct Match {
  const VTSLive2DParameter* parameter = nullptr;
  MappingConfidence confidence = MappingConfidence::unmatched;
};

// The parameter for one input among those not in `usedLive` (parameter names).
Match matchLive2D(std::string_view inputID, const LiveIndex& liveByNorm,
                  const ExpressionParamNames& expressionParamNames, const std::unordered_set<std::string>& usedLive);

// VTube Studio's own ranges of its default input parameters, by name.
using InputRanges = std::unordered_map<std::string, InRange>;

// An input's range: VTube Studio's declared one when `declared` has it, else defaultInRange. The
// gaze and MouthX inputs are signed in VTube Studio, so only its own range maps rest to rest.
InRange inRange(std::string_view inputID, const InputRanges& declared);

// 71 channels in candidate order; `now` stamps the profile.
VTSMappingProfile build(const std::string& modelID, const std::string& modelName,
                        const std::vector<VTSLive2DParameter>& live2D, const ExpressionParamNames& expressionParamNames,
                        double now, const InputRanges& declaredInputRanges = {});

}  // namespace kanvel::vts::VTSRecommendedMappingBuilder
