#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/cf/Value.h"
#include "platform/facekit/FaceKitInterface.h"
#include "platform/files/TrustedLibrary.h"
#include "platform/time/Clock.h"
#include "tracking/facetracker/FaceCVARecords.h"
#include "tracking/records/FaceModelFailure.h"

namespace kanvel {

struct FaceCVAError {
  std::string domain = "FaceCVA";
  std::int64_t code = 0;
  std::string description;
  // The exception's name, when the error came from one; the model file and what is wrong with it,
  // when one kept the engine from starting.
  std::string failureReason;
  bool operator==(const FaceCVAError&) const = default;
};

// The camera frame as the bridge hands it on: the planes of a bi-planar 4:2:0 frame, borrowed for the
// duration of the frame call. Any buffer type can be described this way; a grey one has no chroma.
struct FaceCVAFramePlanes {
  std::uint32_t pixelFormat = 0;  // four-character code ('420f', '420v', ...)
  std::uint32_t width = 0, height = 0;
  const std::uint8_t* luma = nullptr;
  std::size_t bytesPerRow = 0;
  const std::uint8_t* chroma = nullptr;  // interleaved Cb, Cr at half the width and height
  std::size_t chromaBytesPerRow = 0;
};

// The per-frame camera record sent to the engine.
struct FaceCVACameraCalibration {
  std::vector<float> rotation;     // 9, row-major
  std::vector<float> translation;  // 3
  std::vector<float> intrinsics;   // 9, row-major camera matrix
  bool operator==(const FaceCVACameraCalibration&) const = default;
};

// The only gateway to the face-kit engine: binds the library at run time, creates one tracker and
// runs one frame per call, waiting at most one second for the result. Not thread-safe: one thread
// (the tracker queue) calls it.
class FaceCVATracker {
 public:
  static constexpr const char* kFrameworkPath = "/System/Library/PrivateFrameworks/AppleCVA.framework/Versions/A/AppleCVA";
  static constexpr const char* kEngineLibraryName = "libkanvel-facekit.so";
  static constexpr const char* kKeyProbePath = "/tmp/oculet-cva-key-probe.txt";

  struct Configuration {
    // Tried in order; the first that opens is bound.
    std::vector<std::filesystem::path> libraryCandidates;
    std::filesystem::path keyProbePath;
  };
  // The fixed framework path, then the engine in the application's library folder.
  static Configuration defaultConfiguration();

  // The monotonic time of `clock`, which must outlive the tracker, measures the timing fields, so
  // that a wall-clock step never shows as a negative or huge call time.
  FaceCVATracker(Configuration configuration, const time::Clock& clock);
  ~FaceCVATracker();
  FaceCVATracker(const FaceCVATracker&) = delete;
  FaceCVATracker& operator=(const FaceCVATracker&) = delete;

  bool bootstrap(FaceCVAError* error);
  std::optional<FaceCVASemanticsResult> loadSemantics(FaceCVAError* error);
  // Status 0 with `frameOutput` set, or a code of describeStatus (the engine's own codes pass through).
  std::int64_t processPixelBuffer(const FaceCVAFramePlanes* pixelBuffer, std::uint64_t width, std::uint64_t height,
                                  const std::vector<FaceCVADetectedFaceBox>& faces, double timestampSeconds,
                                  std::uint32_t luxLevel, const FaceCVACameraIntrinsics* cameraIntrinsics,
                                  std::optional<FaceCVAFrameOutput>* frameOutput);
  static std::string describeStatus(std::int64_t code);
  void tearDown();

  bool ready() const { return ready_; }
  const std::optional<std::string>& lastError() const { return lastError_; }
  // The engine file the trust rule refused at the last bootstrap, if it was one.
  const std::optional<files::RefusedFile>& refusedLibrary() const { return refusedLibrary_; }
  // The model file that kept the engine from starting at the last bootstrap, as the engine told it.
  const std::optional<FaceModelFailure>& modelFailure() const { return modelFailure_; }
  void setLastError(std::optional<std::string> text) { lastError_ = std::move(text); }
  double lastProcessInvokeMs() const { return lastProcessInvokeMs_; }
  double lastCallbackWaitMs() const { return lastCallbackWaitMs_; }
  double lastFaceKitTotalMs() const { return lastFaceKitTotalMs_; }

  // Building blocks, public so that their exact output can be checked.
  static FaceCVACameraCalibration makeCalibration(std::uint64_t width, std::uint64_t height,
                                                  const FaceCVACameraIntrinsics* intrinsics);
  cf::Ref<cf::Dictionary> cameraDictionary(const FaceCVACameraCalibration& calibration) const;
  cf::Ref<cf::Array> detectedFacesArray(const std::vector<FaceCVADetectedFaceBox>& boxes) const;

  // The engine's key constants, in table order; each null until bound.
  struct Keys {
    const cf::String* callback = nullptr;
    const cf::String* color = nullptr;
    const cf::String* colorMetaData = nullptr;
    const cf::String* cameraColor = nullptr;
    const cf::String* detectedFaceAngleRoll = nullptr;
    const cf::String* detectedFaceFaceID = nullptr;
    const cf::String* detectedFaceRect = nullptr;
    const cf::String* detectedFacesArray = nullptr;
    const cf::String* extrinsics = nullptr;
    const cf::String* failureFOVModifier = nullptr;
    const cf::String* intrinsics = nullptr;
    const cf::String* luxLevel = nullptr;
    const cf::String* meta = nullptr;
    const cf::String* metaVersion = nullptr;
    const cf::String* networkFailureThresholdMultiplier = nullptr;
    const cf::String* numTrackedFaces = nullptr;
    const cf::String* robustTongue = nullptr;
    const cf::String* rotation = nullptr;
    const cf::String* timestamp = nullptr;
    const cf::String* translation = nullptr;
    const cf::String* rgbOnly = nullptr;
    const cf::String* useFaceDetector = nullptr;
  };
  const Keys& keys() const { return keys_; }

 private:
  bool bindSymbols();
  bool requiredKeysPresent() const;
  void logKeyProbe();
  cf::Ref<cf::Dictionary> makeOptions() const;
  std::int64_t processFrame(const FaceCVAFramePlanes& pixelBuffer, std::uint64_t width, std::uint64_t height,
                            const std::vector<FaceCVADetectedFaceBox>& faces, double timestampSeconds,
                            std::uint32_t luxLevel, const FaceCVACameraIntrinsics* cameraIntrinsics,
                            std::optional<FaceCVAFrameOutput>* frameOutput);

  Configuration configuration_;
  const time::Clock& clock_;
  void* handle_ = nullptr;
  CVAFaceTrackingGetAPIVersionFunction getAPIVersion_ = nullptr;
  CVAFaceTrackingCreateFunction create_ = nullptr;
  CVAFaceTrackingProcessFunction process_ = nullptr;
  CVAFaceTrackingCopySemanticsFunction copySemantics_ = nullptr;
  Keys keys_;
  cf::Ref<cf::Opaque> tracker_;
  cf::Ref<cf::Dictionary> lastOutput_;
  double lastProcessInvokeMs_ = 0, lastCallbackWaitMs_ = 0, lastFaceKitTotalMs_ = 0;
  bool ready_ = false;
  std::optional<std::string> lastError_;
  std::optional<files::RefusedFile> refusedLibrary_;
  std::optional<FaceModelFailure> modelFailure_;
};

// What CVAFaceTrackingCreate wrote into its options about the model file that stopped it; none when
// it wrote nothing it could read.
std::optional<FaceModelFailure> FaceCVAReadModelFailure(const cf::Dictionary& options);
// The failure in the log's words: the file, the problem and the runtime's.
std::string FaceCVADescribeModelFailure(const FaceModelFailure& failure);

// What the bridge knows of an exception an engine call raised.
struct FaceCVAPlatformException {
  std::string name;    // the exception's type, "" when unknown
  std::string reason;  // its message, "" when it has none
};
FaceCVAError FaceCVAErrorFromException(const FaceCVAPlatformException& exception, std::int64_t code);

// The symbol's value when the library has it and it holds a constant string, else null.
const cf::String* FaceCVALoadCFString(void* library, const char* symbol);
// A 3x3 matrix as three rows of three float numbers.
cf::Ref<cf::Array> FaceCVAMatrix3x3(const std::vector<float>& values);

}  // namespace kanvel
