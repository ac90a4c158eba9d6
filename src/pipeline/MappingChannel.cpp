#include "pipeline/MappingChannel.h"

#include <cmath>
#include <nlohmann/json.hpp>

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

constexpr float kDegenerateSpan = 0.000001f;
constexpr std::string_view kInputPlaceholder = "_input:";

}  // namespace

float MappingChannel::evaluate(float raw) const {
  const Bounds in = ordered(inClampMin, inClampMax);
  float v = inClampEnabled ? clampToward(raw, in) : raw;
  if (outMapEnabled) {
    const float span = in.hi - in.lo;
    float t = span < kDegenerateSpan ? 0.0f : (v - in.lo) / span;
    if (inverted) t = 1.0f - t;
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

// Reads optional keys of one object, remembering the first failure.
class FieldReader {
 public:
  explicit FieldReader(const nlohmann::json& object) : object_(object) {}

  // The value under `key`, or nullptr when absent or null.
  const nlohmann::json* find(const char* key) const {
    const auto it = object_.find(key);
    if (it == object_.end() || it->is_null()) return nullptr;
    return &*it;
  }

  void read(const char* key, bool& field) {
    if (const nlohmann::json* v = find(key)) {
      if (v->is_boolean()) field = v->get<bool>();
      else fail(MappingDecodeError::wrongType, key);
    }
  }
  void read(const char* key, float& field) {
    if (const nlohmann::json* v = find(key)) {
      if (v->is_number()) field = static_cast<float>(v->get<double>());
      else fail(MappingDecodeError::wrongType, key);
    }
  }
  std::optional<std::string> text(const char* key) {
    const nlohmann::json* v = find(key);
    if (!v) return std::nullopt;
    if (!v->is_string()) {
      fail(MappingDecodeError::wrongType, key);
      return std::nullopt;
    }
    return v->get<std::string>();
  }

  void fail(MappingDecodeError error, const char* key) {
    if (error_ != MappingDecodeError::none) return;
    error_ = error;
    key_ = key;
  }
  MappingDecodeError error() const { return error_; }
  const std::string& key() const { return key_; }

 private:
  const nlohmann::json& object_;
  MappingDecodeError error_ = MappingDecodeError::none;
  std::string key_;
};

}  // namespace

MappingDecoding<MappingChannel> mappingChannelFromJSON(const nlohmann::json& object) {
  if (!object.is_object()) return mappingDecodeFailure<MappingChannel>(MappingDecodeError::notAnObject, {});
  FieldReader r(object);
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
  if (const std::optional<std::string> confidence = r.text("confidence")) {
    if (const auto value = enumFromRaw<MappingConfidence>(*confidence)) c.confidence = *value;
    else r.fail(MappingDecodeError::unknownValue, "confidence");
  }
  if (r.error() != MappingDecodeError::none) return mappingDecodeFailure<MappingChannel>(r.error(), r.key());

  // NaN and negatives become 0.
  c.smoothingStrength = c.smoothingStrength > 0 ? std::min(c.smoothingStrength, 1.0f) : 0.0f;

  const bool placeholder = idText.starts_with(kInputPlaceholder);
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
