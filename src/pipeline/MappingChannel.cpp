/*
 * Computes a channel's output value and converts channels to and from JSON. Decoding checks the id
 * first, reads the other fields through one reader that remembers an ill-typed key, and only then
 * interprets the confidence, the smoothing and the two layouts of the ids. evaluate() does not
 * look at the enabled flag, the smoothing or the confidence; those are left to its callers.
 */
#include "pipeline/MappingChannel.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "platform/text/JSONFieldReader.h"
#include "platform/text/JSONNumbers.h"

namespace kanvel {

namespace {

// Lower and upper end of an unordered pair of bounds.
struct Bounds {
  float lo;
  float hi;
};

Bounds ordered(float a, float b) { return b < a ? Bounds{b, a} : Bounds{a, b}; }

// Written as "keep v only when it is inside", so that a NaN lands on the lower bound.
float clampToward(float v, Bounds bounds) {
  v = bounds.lo <= v ? v : bounds.lo;
  return v < bounds.hi ? v : bounds.hi;
}

// Input ranges narrower than this count as a single point, which avoids dividing by zero or nearly
// zero.
constexpr float kDegenerateSpan = 0.000001f;
constexpr std::string_view kInputPlaceholder = "_input:";

}  // namespace

float MappingChannel::evaluate(float raw) const {
  const Bounds in = ordered(inClampMin, inClampMax);
  float v = inClampEnabled ? clampToward(raw, in) : raw;
  if (outMapEnabled) {
    const float span = in.hi - in.lo;
    float t = span < kDegenerateSpan ? 0.0f : (v - in.lo) / span;
    // A degenerate input range therefore yields outMapMax when inverted and outMapMin otherwise.
    if (inverted) t = 1.0f - t;
    // These two ends are not put in order: t = 0 lands on outMapMin even when it is the larger, so
    // 1 and 0 give a falling line.
    v = outMapMin + (outMapMax - outMapMin) * t;
  }
  if (outClampEnabled) v = clampToward(v, ordered(outClampMin, outClampMax));
  return v;
}

nlohmann::json mappingChannelToJSON(const MappingChannel& c) {
  nlohmann::json o = nlohmann::json::object();
  o["id"] = c.id;
  if (c.live2DParamID) o["live2DParamID"] = *c.live2DParamID;
  o["enabled"] = c.enabled;
  o["inClampEnabled"] = c.inClampEnabled;
  o["outMapEnabled"] = c.outMapEnabled;
  o["outClampEnabled"] = c.outClampEnabled;
  o["inverted"] = c.inverted;
  json_text::setFloats(o, {{"inClampMin", c.inClampMin}, {"inClampMax", c.inClampMax}, {"outClampMin", c.outClampMin},
                       {"outClampMax", c.outClampMax}, {"outMapMin", c.outMapMin}, {"outMapMax", c.outMapMax},
                       {"smoothingStrength", c.smoothingStrength}},
                       json_text::WholeFloat::asInteger);
  o["confidence"] = std::string(rawValue(c.confidence));
  return o;
}

namespace {


}  // namespace

MappingDecoding<MappingChannel> mappingChannelFromJSON(const nlohmann::json& object) {
  if (!object.is_object()) return mappingDecodeFailure<MappingChannel>(MappingDecodeError::notAnObject, {});
  json_text::JSONFieldReader r(object);
  const auto idIt = object.find("id");
  if (idIt == object.end()) return mappingDecodeFailure<MappingChannel>(MappingDecodeError::missingKey, "id");
  if (!idIt->is_string()) return mappingDecodeFailure<MappingChannel>(MappingDecodeError::wrongType, "id");
  const std::string idText = idIt->get<std::string>();

  MappingChannel c;
  const std::optional<std::string> inputID = r.text("inputID");
  const std::optional<std::string> paramID = r.text("live2DParamID");
  r.read("enabled", c.enabled);
  r.read("inClampEnabled", c.inClampEnabled);
  r.read("outMapEnabled", c.outMapEnabled);
  r.read("outClampEnabled", c.outClampEnabled);
  r.read("inverted", c.inverted);
  r.read("inClampMin", c.inClampMin);
  r.read("inClampMax", c.inClampMax);
  r.read("outClampMin", c.outClampMin);
  r.read("outClampMax", c.outClampMax);
  r.read("outMapMin", c.outMapMin);
  r.read("outMapMax", c.outMapMax);
  r.read("smoothingStrength", c.smoothingStrength);
  const std::optional<std::string> confidence = r.text("confidence");
  // One check after all the reads covers every field, so nothing below works with a value of the
  // wrong type.
  if (r.wrongTypeKey()) return mappingDecodeFailure<MappingChannel>(MappingDecodeError::wrongType, *r.wrongTypeKey());
  if (confidence) {
    const auto value = enumFromRaw<MappingConfidence>(*confidence);
    if (!value) return mappingDecodeFailure<MappingChannel>(MappingDecodeError::unknownValue, "confidence");
    c.confidence = *value;
  }

  // NaN and negatives become 0.
  c.smoothingStrength = c.smoothingStrength > 0 ? std::min(c.smoothingStrength, 1.0f) : 0.0f;

  // The prefix marks an id that holds an input name and no output parameter: "_input:jawOpen"
  // becomes the input "jawOpen".
  const bool placeholder = idText.starts_with(kInputPlaceholder);
  // The older form: id "ParamA" with inputID "angleYaw" becomes input "angleYaw" and output
  // "ParamA". If live2DParamID is present too, inputID is ignored and id is read as the input.
  if (inputID && !paramID) {
    c.id = *inputID;
    if (!placeholder) c.live2DParamID = idText;
  } else {
    c.id = placeholder ? idText.substr(kInputPlaceholder.size()) : idText;
    c.live2DParamID = paramID;
  }
  return MappingDecoding<MappingChannel>::success(std::move(c));
}

}  // namespace kanvel
