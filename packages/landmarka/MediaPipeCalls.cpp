/*
 * Wraps the library's C-style calls so that status codes, error texts and image handles become
 * results with clear ownership. A landmarker first checks the model path and builds options, then
 * wraps a locked buffer for each detection, and closes its handle at the end. Error texts are
 * released here, while a successfully wrapped image is the caller's to free.
 */
#include "packages/landmarka/MediaPipeCalls.h"

#include <sys/stat.h>

#include <cerrno>

namespace kanvel::landmarka::calls {

Result<void, LandmarkaError> checkStatus(int32_t status, char*& errorText, std::string_view context,
                                         mpc::ErrorFreeFunction errorFree) {
  std::string text;
  if (status != 0) {
    // The text is copied before it is freed below. Without one, the status is printed unsigned, so
    // -1 reads as 4294967295.
    text = errorText != nullptr ? std::string(errorText) : "status=" + std::to_string(static_cast<uint32_t>(status));
  }
  if (errorText != nullptr) {
    errorFree(errorText);
    // Clearing the caller's pointer prevents a second release.
    errorText = nullptr;
  }
  if (status == 0) return Result<void, LandmarkaError>::success();
  return Result<void, LandmarkaError>::failure(LandmarkaError::processFailed(std::string(context) + ": " + text));
}

bool nothingAt(const std::filesystem::path& modelPath) {
  struct stat info {};
  // Other failures, such as a denied permission, return false, so the library gets to report them.
  return ::stat(modelPath.c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

mpc::LandmarkerOptions makeOptions(const std::string& modelPath, int32_t numResults) {
  mpc::LandmarkerOptions options;
  options.modelPath = modelPath.c_str();
  options.delegate = mpc::kDelegateGPU;
  options.baseOptionSelector = mpc::kBaseOptionSelector;
  options.runningMode = mpc::kRunningModeVideo;
  options.numResults = numResults;
  options.minDetectionConfidence = 0.5f;
  options.minPresenceConfidence = 0.5f;
  options.minTrackingConfidence = 0.5f;
  return options;
}

bool isDetectable(const platform::PixelBuffer& buffer) {
  return buffer.width() > 0 && buffer.height() > 0 && buffer.pixelFormat() == platform::kPixelFormatBGRA;
}

Result<void*, LandmarkaError> wrapImage(const MediaPipeLibrary& library, platform::PixelBuffer& buffer) {
  const auto& e = library.entryPoints();
  mpc::PixelBufferView view;
  view.baseAddress = buffer.baseAddressOfPlane(0);
  view.width = buffer.width();
  view.height = buffer.height();
  view.bytesPerRow = buffer.bytesPerRowOfPlane(0);
  view.pixelFormat = buffer.pixelFormat();
  void* image = nullptr;
  char* error = nullptr;
  const int32_t status = e.imageCreateFromPixelBuffer(&view, &image, &error);
  if (auto checked = checkStatus(status, error, "MpImageCV", e.errorFree); !checked) {
    // An image may have been set despite the failure; it is freed here because the caller receives
    // only the error.
    if (image != nullptr) e.imageFree(image);
    return Result<void*, LandmarkaError>::failure(checked.error());
  }
  if (image == nullptr) return Result<void*, LandmarkaError>::failure(LandmarkaError::processFailed("null image"));
  return Result<void*, LandmarkaError>::success(image);
}

void closeLandmarker(const MediaPipeLibrary& library, mpc::LandmarkerCloseFunction close, void* landmarker) {
  char* error = nullptr;
  // The status is not used: closing has no result to report, so only the text needs releasing.
  close(landmarker, &error);
  if (error != nullptr) library.entryPoints().errorFree(error);
}

}  // namespace kanvel::landmarka::calls
