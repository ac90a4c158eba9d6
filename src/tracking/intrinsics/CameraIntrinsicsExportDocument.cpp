#include "tracking/intrinsics/CameraIntrinsicsExportDocument.h"

#include "tracking/intrinsics/JSONNumbers.h"
#include "platform/text/BoundedJSON.h"
#include "platform/text/JSONNumbers.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cmath>

namespace kanvel {
namespace {

using nlohmann::json;
using json_text::floatNumber;
using json_text::WholeFloat;
using intrinsics_json::readFloat;
using intrinsics_json::readInteger;

std::optional<std::string> readString(const json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

// White space and line breaks, ASCII and the Unicode ones that a device name might carry, in UTF-8.
size_t blankPrefixLength(std::string_view text) {
  static constexpr std::array<std::string_view, 20> kBlanks{
      " ", "\t", "\n", "\v", "\f", "\r", "\xc2\x85", "\xc2\xa0", "\xe1\x9a\x80", "\xe2\x80\x80",
      "\xe2\x80\x81", "\xe2\x80\x82", "\xe2\x80\x83", "\xe2\x80\x84", "\xe2\x80\x85", "\xe2\x80\x86",
      "\xe2\x80\x87", "\xe2\x80\x88", "\xe2\x80\x89", "\xe2\x80\x8a"};
  static constexpr std::array<std::string_view, 5> kMoreBlanks{"\xe2\x80\xa8", "\xe2\x80\xa9", "\xe2\x80\xaf",
                                                               "\xe2\x81\x9f", "\xe3\x80\x80"};
  for (auto blank : kBlanks) {
    if (text.starts_with(blank)) return blank.size();
  }
  for (auto blank : kMoreBlanks) {
    if (text.starts_with(blank)) return blank.size();
  }
  return 0;
}

size_t blankSuffixLength(std::string_view text) {
  for (size_t length = 1; length <= 3 && length <= text.size(); ++length) {
    const auto tail = text.substr(text.size() - length);
    if (blankPrefixLength(tail) == length) return length;
  }
  return 0;
}

std::string trimmed(std::string_view text) {
  while (size_t n = blankPrefixLength(text)) text.remove_prefix(n);
  while (size_t n = blankSuffixLength(text)) text.remove_suffix(n);
  return std::string(text);
}

}  // namespace

bool hasCameraIntrinsics(const focalis::CameraIntrinsics& inUse) {
  return inUse.width > 0 && inUse.height > 0 && inUse.fy > 0;
}

std::optional<CameraIntrinsicsExportDocument> CameraIntrinsicsExportDocument::make(const focalis::CameraIntrinsics& inUse,
                                                                                   std::string deviceID,
                                                                                   std::string deviceName) {
  if (!hasCameraIntrinsics(inUse)) return std::nullopt;
  CameraIntrinsicsExportDocument document;
  document.deviceID = std::move(deviceID);
  document.deviceName = std::move(deviceName);
  document.width = inUse.width;
  document.height = inUse.height;
  document.fx = inUse.fx;
  document.fy = inUse.fy;
  document.cx = inUse.cx;
  document.cy = inUse.cy;
  document.fovXDegrees = inUse.fovXDegrees();
  document.fovYDegrees = inUse.fovYDegrees();
  document.source = inUse.source;
  return document;
}

std::optional<std::string> CameraIntrinsicsExportDocument::encodeJSON() const {
  for (float value : {fx, fy, cx, cy, fovXDegrees, fovYDegrees}) {
    if (!std::isfinite(value)) return std::nullopt;
  }
  // nlohmann's json keeps object keys sorted.
  json object;
  object["format"] = format;
  object["formatVersion"] = formatVersion;
  object["deviceID"] = deviceID;
  object["deviceName"] = deviceName;
  object["width"] = width;
  object["height"] = height;
  json_text::setFloats(object, {{"fx", fx}, {"fy", fy}, {"cx", cx}, {"cy", cy}, {"fovXDegrees", fovXDegrees},
                       {"fovYDegrees", fovYDegrees}},
                       json_text::WholeFloat::asDouble);
  object["source"] = source;
  if (distortion) {
    json coefficients = json::object();
    for (const auto& [name, value] : *distortion) {
      if (!std::isfinite(value)) return std::nullopt;
      coefficients[name] = floatNumber(value, WholeFloat::asDouble);
    }
    object["distortion"] = std::move(coefficients);
  }
  try {
    return object.dump(2) + "\n";
  } catch (const json::exception&) {  // text that is not UTF-8
    return std::nullopt;
  }
}

std::optional<CameraIntrinsicsExportDocument> CameraIntrinsicsExportDocument::decodeJSON(std::string_view text) {
  const auto parsed = json_text::parseBounded(text);
  if (!parsed.value || !parsed.value->is_object()) return std::nullopt;
  const json& object = *parsed.value;
  CameraIntrinsicsExportDocument document;
  const auto format = readString(object, "format");
  const auto formatVersion = readInteger(object, "formatVersion");
  const auto deviceID = readString(object, "deviceID");
  const auto deviceName = readString(object, "deviceName");
  const auto width = readInteger(object, "width");
  const auto height = readInteger(object, "height");
  const auto fx = readFloat(object, "fx");
  const auto fy = readFloat(object, "fy");
  const auto cx = readFloat(object, "cx");
  const auto cy = readFloat(object, "cy");
  const auto fovX = readFloat(object, "fovXDegrees");
  const auto fovY = readFloat(object, "fovYDegrees");
  const auto source = readString(object, "source");
  if (!format || !formatVersion || !deviceID || !deviceName || !width || !height || !fx || !fy || !cx || !cy ||
      !fovX || !fovY || !source) {
    return std::nullopt;
  }
  document = {*format, *formatVersion, *deviceID, *deviceName, *width, *height, *fx, *fy, *cx, *cy, *fovX, *fovY, *source, std::nullopt};
  if (const auto found = object.find("distortion"); found != object.end()) {
    if (!found->is_object()) return std::nullopt;
    std::map<std::string, float> coefficients;
    for (auto item = found->begin(); item != found->end(); ++item) {
      const auto value = readFloat(*found, item.key().c_str());
      if (!value) return std::nullopt;
      coefficients[item.key()] = *value;
    }
    document.distortion = std::move(coefficients);
  }
  return document;
}

std::string CameraIntrinsicsExportDocument::defaultExportFileName(std::string_view deviceName) {
  std::string name(deviceName);
  for (char& c : name) {
    if (c == '/') c = '-';
  }
  for (char& c : name) {
    if (c == ':') c = '-';
  }
  name = trimmed(name);
  if (name.empty()) name = "camera";
  return name + ".kanvel-camera-intrinsics.json";
}

}  // namespace kanvel
