/*
 * Loads encoder cases for the packet tests: each pairs a snapshot built from JSON with the exact
 * bytes it must encode to. The loader parses cases.json, fills in the fields a case mentions, and
 * reads the expected packet from a text file in the same directory that carries the case's name.
 * Tests then walk the resulting map or pick a case by name.
 */
#pragma once

#include "tracking/records/TrackingSnapshot.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

namespace kanvel::testing {

// A case of golden/cases.json: the snapshot, the data version and the expected packet.
struct IFacialGoldenCase {
  TrackingSnapshot snapshot;
  IFacialMocapDataVersion version = IFacialMocapDataVersion::v2;
  std::filesystem::path expectedPath;
  std::string expected;
};

inline std::filesystem::path ifacialGoldenDirectory() {
  return std::filesystem::path(KANVEL_IFACIAL_GOLDEN_DIR);
}

inline std::string readText(const std::filesystem::path& path) {
  // Binary mode keeps the bytes as they are, since packets are compared exactly. A file that
  // cannot be opened reads as empty text.
  std::ifstream stream(path, std::ios::binary);
  std::stringstream text;
  text << stream.rdbuf();
  return text.str();
}

// JSON has no NaN or infinity; the cases spell them as text.
inline float caseNumber(const nlohmann::json& value) {
  if (value.is_string()) return std::strtof(value.get<std::string>().c_str(), nullptr);
  return value.get<float>();
}

inline std::map<std::string, IFacialGoldenCase> loadIFacialGoldenCases() {
  const auto document = nlohmann::json::parse(readText(ifacialGoldenDirectory() / "cases.json"));
  std::map<std::string, IFacialGoldenCase> cases;
  for (const auto& [name, spec] : document.items()) {
    IFacialGoldenCase c;
    // Any version text other than "v1" means v2, while a case without a version throws.
    c.version = spec.at("version") == "v1" ? IFacialMocapDataVersion::v1 : IFacialMocapDataVersion::v2;
    auto& s = c.snapshot;
    s.isPreviewMirrored = spec.value("mirrored", false);
    for (const auto& shape : spec.value("blendshapes", nlohmann::json::array())) {
      s.blendshapes.push_back({shape.at(0).get<std::string>(), caseNumber(shape.at(1))});
    }
    // A number the case leaves out becomes 0, whatever default the snapshot itself has.
    auto number = [&spec](const char* key) { return spec.contains(key) ? caseNumber(spec.at(key)) : 0.0f; };
    s.tongueOut = number("tongueOut");
    s.anglePitch = number("anglePitch");
    s.angleYaw = number("angleYaw");
    s.angleRoll = number("angleRoll");
    s.rightEyePitch = number("rightEyePitch");
    s.rightEyeYaw = number("rightEyeYaw");
    s.leftEyePitch = number("leftEyePitch");
    s.leftEyeYaw = number("leftEyeYaw");
    if (spec.contains("poseTranslation")) {
      // Cleared so that the listed numbers replace the default instead of following it. A case
      // without this key keeps the snapshot's default.
      s.poseTranslation.clear();
      for (const auto& v : spec.at("poseTranslation")) s.poseTranslation.push_back(caseNumber(v));
    }
    c.expectedPath = ifacialGoldenDirectory() / (name + ".txt");
    c.expected = readText(c.expectedPath);
    cases.emplace(name, std::move(c));
  }
  return cases;
}

}  // namespace kanvel::testing
