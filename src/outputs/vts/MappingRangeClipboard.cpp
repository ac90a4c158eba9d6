#include "outputs/vts/MappingRangeClipboard.h"

#include "platform/text/BoundedJSON.h"
#include "platform/text/JSONFieldReader.h"
#include "platform/text/JSONNumbers.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace kanvel::vts {
namespace {

using ordered = nlohmann::ordered_json;

float clampedStrength(float s) {
  if (!(s >= 0)) return 0;  // negative or NaN
  return s > 1 ? 1.0f : s;
}

constexpr const char* kRangeKeys[] = {"inClampMin",    "inClampMax",     "outClampMin",   "outClampMax",
                                      "outMapMin",     "outMapMax",      "inverted",      "inClampEnabled",
                                      "outMapEnabled", "outClampEnabled", "smoothingStrength"};

// Any JSON object decodes (every key is optional), so "{}" or someone's unrelated JSON on the
// clipboard would paste the defaults over a channel: a paste needs at least one range key.
bool holdsARangeKey(const nlohmann::json& object) {
  for (const char* key : kRangeKeys) {
    if (object.contains(key)) return true;
  }
  return false;
}

std::optional<MappingRangeClipboard> decodeObject(const nlohmann::json& document) {
  // A value of the wrong type spoils the whole record.
  MappingRangeClipboard r;
  json_text::JSONFieldReader read(document);
  read.read("inClampMin", r.inClampMin);
  read.read("inClampMax", r.inClampMax);
  read.read("outClampMin", r.outClampMin);
  read.read("outClampMax", r.outClampMax);
  read.read("outMapMin", r.outMapMin);
  read.read("outMapMax", r.outMapMax);
  read.read("inverted", r.inverted);
  read.read("inClampEnabled", r.inClampEnabled);
  read.read("outMapEnabled", r.outMapEnabled);
  read.read("outClampEnabled", r.outClampEnabled);
  read.read("smoothingStrength", r.smoothingStrength);
  if (read.wrongTypeKey()) return std::nullopt;
  return r;
}

// Clipboard text comes from any application.
std::optional<nlohmann::json> parsedObject(std::string_view text) {
  json_text::BoundedParse parsed = json_text::parseBounded(text);
  if (!parsed.value || !parsed.value->is_object()) return std::nullopt;
  return std::move(parsed.value);
}

}  // namespace

MappingRangeClipboard MappingRangeClipboard::fromChannel(const MappingChannel& c) {
  MappingRangeClipboard r;
  r.inClampMin = c.inClampMin;
  r.inClampMax = c.inClampMax;
  r.outClampMin = c.outClampMin;
  r.outClampMax = c.outClampMax;
  r.outMapMin = c.outMapMin;
  r.outMapMax = c.outMapMax;
  r.inverted = c.inverted;
  r.inClampEnabled = c.inClampEnabled;
  r.outMapEnabled = true;
  r.outClampEnabled = c.outClampEnabled;
  r.smoothingStrength = c.smoothingStrength;
  return r;
}

MappingChannel MappingRangeClipboard::pastedOnto(const MappingChannel& channel) const {
  MappingChannel c = channel;
  c.inClampMin = inClampMin;
  c.inClampMax = inClampMax;
  c.outClampMin = outClampMin;
  c.outClampMax = outClampMax;
  c.outMapMin = outMapMin;
  c.outMapMax = outMapMax;
  c.inverted = inverted;
  c.inClampEnabled = inClampEnabled;
  c.outClampEnabled = outClampEnabled;
  c.outMapEnabled = true;
  c.smoothingStrength = clampedStrength(smoothingStrength);
  return c;
}

std::optional<std::string> MappingRangeClipboard::encodedText() const {
  for (float v : {inClampMin, inClampMax, outClampMin, outClampMax, outMapMin, outMapMax, smoothingStrength}) {
    if (!std::isfinite(v)) return std::nullopt;
  }
  ordered o = ordered::object();
  json_text::setFloats(o, {{"inClampMin", inClampMin}, {"inClampMax", inClampMax}, {"outClampMin", outClampMin},
                       {"outClampMax", outClampMax}, {"outMapMin", outMapMin}, {"outMapMax", outMapMax}},
                       json_text::WholeFloat::asInteger);
  o["inverted"] = inverted;
  o["inClampEnabled"] = inClampEnabled;
  o["outMapEnabled"] = outMapEnabled;
  o["outClampEnabled"] = outClampEnabled;
  o["smoothingStrength"] = json_text::floatNumber(smoothingStrength, json_text::WholeFloat::asInteger);
  return o.dump();
}

std::optional<MappingRangeClipboard> MappingRangeClipboard::decode(std::string_view text) {
  const std::optional<nlohmann::json> document = parsedObject(text);
  return document ? decodeObject(*document) : std::nullopt;
}

std::optional<MappingRangeClipboard> MappingRangeClipboard::fromClipboardTexts(
    const std::optional<std::string>& rangeText, const std::optional<std::string>& plainText) {
  const std::optional<std::string>& text = rangeText ? rangeText : plainText;
  if (!text) return std::nullopt;
  const std::optional<nlohmann::json> document = parsedObject(*text);
  if (!document || !holdsARangeKey(*document)) return std::nullopt;
  return decodeObject(*document);
}

}  // namespace kanvel::vts
