#pragma once

#include <string>

namespace kanvel::landmarka {

// Why a landmarker could not be created or could not detect. The pose landmarker shares these
// cases and so their "HandLandmarker" wording.
struct LandmarkaError {
  enum class Code {
    createFailed,        // "HandLandmarker create failed: " + text
    processFailed,       // "HandLandmarker process failed: " + text
    missingModel,        // "Missing model: " + path
    invalidImage,        // "Invalid image buffer"
    libraryUnavailable,  // "MediaPipe library unavailable: " + text (the library is opened at run time)
  };

  Code code = Code::invalidImage;
  std::string text;

  static LandmarkaError createFailed(std::string text) { return {Code::createFailed, std::move(text)}; }
  static LandmarkaError processFailed(std::string text) { return {Code::processFailed, std::move(text)}; }
  static LandmarkaError missingModel(std::string path) { return {Code::missingModel, std::move(path)}; }
  static LandmarkaError invalidImage() { return {Code::invalidImage, {}}; }
  static LandmarkaError libraryUnavailable(std::string text) { return {Code::libraryUnavailable, std::move(text)}; }

  std::string description() const;

  bool operator==(const LandmarkaError&) const = default;
};

}  // namespace kanvel::landmarka
