#pragma once

#include "platform/result/Result.h"
#include "settings/RawEnum.h"

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

namespace kanvel {

// How a channel's output parameter was matched.
enum class MappingConfidence { exact, fuzzy, unmatched };

template <>
struct RawEnumTable<MappingConfidence> {
  static constexpr std::array<RawCase<MappingConfidence>, 3> cases{{
      {MappingConfidence::exact, "exact"},
      {MappingConfidence::fuzzy, "fuzzy"},
      {MappingConfidence::unmatched, "unmatched"},
  }};
};

// One input-to-output mapping of a single tracking value: an optional input clamp, a linear map of
// the input range onto an output range (optionally inverted), an optional output clamp, and the
// smoothing strength and match confidence that the VTube Studio output uses. "Min" and "Max" are
// names only: every range takes the smaller end as its lower bound.
struct MappingChannel {
  std::string id;                             // input: "eyeBlink_L", "angleYaw", "FaceAngleX"…
  std::optional<std::string> live2DParamID;  // output parameter, when one is known
  bool enabled = true;
  bool inClampEnabled = false;
  bool outMapEnabled = true;
  bool outClampEnabled = false;
  float inClampMin = 0;
  float inClampMax = 1;
  float outClampMin = 0;
  float outClampMax = 1;
  float outMapMin = 0;
  float outMapMax = 1;
  bool inverted = false;
  float smoothingStrength = 0.2f;  // 0..1
  MappingConfidence confidence = MappingConfidence::unmatched;

  // Floats compare by value, so a channel holding a NaN equals no channel.
  bool operator==(const MappingChannel&) const = default;

  // The transfer function: clamp, map, clamp. A NaN input becomes the lower bound of whichever
  // clamp is on; with the input clamp off, inputs outside the input range extrapolate.
  float evaluate(float raw) const;
};

enum class MappingDecodeError { none, notAnObject, missingKey, wrongType, unknownValue };

// Why a JSON document could not be read, with the key it concerns ("channels.id" inside a list).
struct MappingDecodeFailure {
  MappingDecodeError error = MappingDecodeError::none;
  std::string key;

  bool operator==(const MappingDecodeFailure&) const = default;
};

template <class T>
using MappingDecoding = Result<T, MappingDecodeFailure>;

template <class T>
MappingDecoding<T> mappingDecodeFailure(MappingDecodeError error, std::string key) {
  return MappingDecoding<T>::failure({error, std::move(key)});
}

// The channel's JSON object: every field under its own name, "live2DParamID" only when present,
// floats in their shortest exact decimal form.
nlohmann::json mappingChannelToJSON(const MappingChannel& channel);

// Reads a channel object. Only "id" is required (text); a null counts as a missing key; an ill-typed
// value or an unknown confidence fails the read. Also reads the older form that keyed the output
// parameter as "id" and the input as "inputID".
MappingDecoding<MappingChannel> mappingChannelFromJSON(const nlohmann::json& object);

}  // namespace kanvel
