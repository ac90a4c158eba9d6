#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/video/PixelBuffer.h"
#include "tracking/facetracker/FaceCVARecords.h"
#include "tracking/facetracker/FaceCVATracker.h"

namespace kanvel {

// What the face tracker model needs of the face-kit bridge. The application runs FaceCVAEngine over
// the real bridge; tests script the results frame by frame. Called from the tracker queue only.
class FaceTrackingEngine {
 public:
  virtual ~FaceTrackingEngine() = default;

  virtual bool bootstrap(FaceCVAError* error) = 0;
  virtual std::optional<FaceCVASemanticsResult> loadSemantics(FaceCVAError* error) = 0;
  // 0 with `frameOutput` set, or a status code that describeStatus turns into text.
  virtual int64_t processPixelBuffer(platform::PixelBuffer& frame, uint64_t width, uint64_t height,
                                     const std::vector<FaceCVADetectedFaceBox>& faces, double timestampSeconds,
                                     uint32_t luxLevel, const FaceCVACameraIntrinsics* cameraIntrinsics,
                                     std::optional<FaceCVAFrameOutput>* frameOutput) = 0;
  virtual std::string describeStatus(int64_t code) const { return FaceCVATracker::describeStatus(code); }

  virtual bool ready() const = 0;
  virtual std::optional<std::string> lastError() const = 0;
  // The engine file the trust rule refused at the last bootstrap, if it was one.
  virtual std::optional<files::RefusedFile> refusedLibrary() const { return std::nullopt; }
  // The model file that kept the engine from starting at the last bootstrap, if it was one.
  virtual std::optional<FaceModelFailure> modelFailure() const { return std::nullopt; }
  virtual double lastProcessInvokeMs() const = 0;
  virtual double lastCallbackWaitMs() const = 0;
  virtual double lastFaceKitTotalMs() const = 0;
};

// The real bridge: hands the frame's planes to FaceCVATracker for the length of the call.
class FaceCVAEngine final : public FaceTrackingEngine {
 public:
  FaceCVAEngine(FaceCVATracker::Configuration configuration, const time::Clock& clock);

  bool bootstrap(FaceCVAError* error) override { return tracker_.bootstrap(error); }
  std::optional<FaceCVASemanticsResult> loadSemantics(FaceCVAError* error) override {
    return tracker_.loadSemantics(error);
  }
  int64_t processPixelBuffer(platform::PixelBuffer& frame, uint64_t width, uint64_t height,
                             const std::vector<FaceCVADetectedFaceBox>& faces, double timestampSeconds,
                             uint32_t luxLevel, const FaceCVACameraIntrinsics* cameraIntrinsics,
                             std::optional<FaceCVAFrameOutput>* frameOutput) override;

  bool ready() const override { return tracker_.ready(); }
  std::optional<std::string> lastError() const override { return tracker_.lastError(); }
  std::optional<files::RefusedFile> refusedLibrary() const override { return tracker_.refusedLibrary(); }
  std::optional<FaceModelFailure> modelFailure() const override { return tracker_.modelFailure(); }
  double lastProcessInvokeMs() const override { return tracker_.lastProcessInvokeMs(); }
  double lastCallbackWaitMs() const override { return tracker_.lastCallbackWaitMs(); }
  double lastFaceKitTotalMs() const override { return tracker_.lastFaceKitTotalMs(); }

 private:
  FaceCVATracker tracker_;
};

}  // namespace kanvel
