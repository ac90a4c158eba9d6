/*
 * Builds the message for an error from its code, adding the stored text except for an invalid
 * image; the final return covers values outside the enum.
 */
#include "packages/landmarka/LandmarkaError.h"

namespace kanvel::landmarka {

std::string LandmarkaError::description() const {
  switch (code) {
    case Code::createFailed: return "HandLandmarker create failed: " + text;
    case Code::processFailed: return "HandLandmarker process failed: " + text;
    case Code::missingModel: return "Missing model: " + text;
    case Code::invalidImage: return "Invalid image buffer";
    case Code::libraryUnavailable: return "MediaPipe library unavailable: " + text;
  }
  return text;
}

}  // namespace kanvel::landmarka
