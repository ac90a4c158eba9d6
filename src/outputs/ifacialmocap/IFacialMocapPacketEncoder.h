#pragma once

#include "settings/TrackingOutputProtocol.h"

#include <array>
#include <map>
#include <span>
#include <string>
#include <string_view>

namespace kanvel {

struct TrackingSnapshot;

// Turns one tracking frame into one iFacialMocap text packet: the 52 blendshape fields in the
// receiver's fixed order, the head field and one field per eye, each followed by "|". Pure functions;
// numbers never depend on the process locale.
namespace IFacialMocapPacketEncoder {

inline constexpr std::array<std::string_view, 52> kNames = {
    "eyeLookIn_L",      "eyeLookOut_L",     "eyeLookDown_L",  "eyeLookUp_L",     "eyeBlink_L",
    "eyeSquint_L",      "eyeWide_L",        "eyeLookIn_R",    "eyeLookOut_R",    "eyeLookDown_R",
    "eyeLookUp_R",      "eyeBlink_R",       "eyeSquint_R",    "eyeWide_R",       "browDown_L",
    "browOuterUp_L",    "browDown_R",       "browOuterUp_R",  "browInnerUp",     "noseSneer_L",
    "noseSneer_R",      "cheekSquint_L",    "cheekSquint_R",  "cheekPuff",       "mouthLeft",
    "mouthDimple_L",    "mouthFrown_L",     "mouthLowerDown_L", "mouthPress_L",  "mouthSmile_L",
    "mouthStretch_L",   "mouthUpperUp_L",   "mouthRight",     "mouthDimple_R",   "mouthFrown_R",
    "mouthLowerDown_R", "mouthPress_R",     "mouthSmile_R",   "mouthStretch_R",  "mouthUpperUp_R",
    "mouthClose",       "mouthFunnel",      "mouthPucker",    "mouthRollLower",  "mouthRollUpper",
    "mouthShrugLower",  "mouthShrugUpper",  "jawLeft",        "jawRight",        "jawForward",
    "jawOpen",          "tongueOut",
};

// One packet from one snapshot. Never fails. A sender keeps an IFacialMocapFrameEncoder instead,
// which gives the same text without redoing the per-name work every frame.
std::string encode(const TrackingSnapshot& snapshot, IFacialMocapDataVersion version);

// The whole packet, given the 0..1 value of each field in kNames order.
void appendPacket(std::string& out, std::span<const float, kNames.size()> values, const TrackingSnapshot& snapshot,
                  IFacialMocapDataVersion version);

// Steps of `encode`, public for tests and the benchmark.
std::string toIFacialName(const std::string& trackerName);
float normalizedValue(float value);
// Receiver names to values; of two blendshapes with one receiver name, the later one counts.
std::map<std::string, float, std::less<>> blendshapeDictionary(const TrackingSnapshot& snapshot);
// An angle of at most 3.2415924 in magnitude is radians and becomes degrees; a larger one is kept.
float degrees(float angle);
std::array<float, 3> positionMeters(std::span<const float> translation, bool mirrored);
std::string headSection(const TrackingSnapshot& snapshot);
std::string eyeSection(std::string_view prefix, float pitch, float yaw);
// "%.6f" of the value widened to double; a value that is not finite is written as 0.
void appendFixed6(std::string& out, float value);

}  // namespace IFacialMocapPacketEncoder
}  // namespace kanvel
