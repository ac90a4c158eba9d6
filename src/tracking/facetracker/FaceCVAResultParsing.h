#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cf/Value.h"
#include "tracking/facetracker/FaceCVARecords.h"

// Reading the engine's result and semantics dictionaries into the bridge records. Parsing never
// fails: a missing or mistyped value leaves the field as it was, and every list is cut at its cap
// before any number is created.
namespace kanvel {

FaceCVAFrameOutput FaceCVAMakeFrameOutput(cf::Dictionary* result, double timestampSeconds);
FaceCVATrackedFaceResult FaceCVAMakeTrackedFace(cf::Dictionary* entry);
FaceCVASemanticsResult FaceCVAMakeSemantics(cf::Dictionary* semantics);

// Each does nothing when either argument is null.
void FaceCVAParseAnimation(cf::Dictionary* animation, FaceCVATrackedFaceResult* face);
void FaceCVAParseGeometry(cf::Dictionary* geometry, FaceCVATrackedFaceResult* face);
void FaceCVAParsePose(cf::Dictionary* pose, FaceCVATrackedFaceResult* face);

// Exactly three numbers; elements that are missing or not numbers read 0.
std::vector<float> FaceCVAFloat3FromArray(cf::Array* array);
// Packed 32-bit floats in the machine's byte order, at most `maximum`; nothing below 4 bytes.
std::vector<float> FaceCVANumbersFromFloatData(cf::Data* data, std::size_t maximum);
std::vector<std::uint32_t> FaceCVAUInt32sFromData(cf::Data* data, std::size_t maximum);

cf::Array* FaceCVADictGetArray(cf::Dictionary* dictionary, std::string_view key);
cf::Dictionary* FaceCVADictGetDict(cf::Dictionary* dictionary, std::string_view key);
cf::Data* FaceCVADictGetData(cf::Dictionary* dictionary, std::string_view key);
cf::String* FaceCVADictGetString(cf::Dictionary* dictionary, std::string_view key);
// True and `value` written only when the key holds a number (for the integer read: one that
// converts to a signed 64-bit integer without loss); otherwise `value` keeps the caller's default.
bool FaceCVADictGetDouble(cf::Dictionary* dictionary, std::string_view key, double& value);
bool FaceCVADictGetInteger(cf::Dictionary* dictionary, std::string_view key, std::int64_t& value);

std::optional<std::vector<std::uint8_t>> FaceCVADataCopy(cf::Data* data);

}  // namespace kanvel
