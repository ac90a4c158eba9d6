#pragma once

#include "packages/focalis/CameraIntrinsics.h"
#include "packages/focalis/FocalisConfiguration.h"
#include "packages/focalis/FocalisError.h"
#include "packages/focalis/FocalisImage.h"

#include <filesystem>
#include <memory>
#include <optional>

namespace kanvel::focalis {

class ONNXRunner;

// Estimates a camera's intrinsics from one of its frames with the MoGe-2 model. Unchanged after
// construction; one estimate at a time, synchronously on the caller's thread.
class FocalisEstimator {
 public:
  static constexpr const char* kModelNames = "moge-2-vits-normal.onnx / model.onnx";

  // `bundle` is a resource folder (the application passes its resources folder); `resourceDirectory`
  // is searched after it when given.
  static Result<std::shared_ptr<FocalisEstimator>> createFromBundle(const std::filesystem::path& bundle,
                                                                    const std::optional<std::filesystem::path>& resourceDirectory,
                                                                    const FocalisConfiguration& configuration);
  static Result<std::shared_ptr<FocalisEstimator>> createFromLocation(const std::filesystem::path& modelURL,
                                                                      const FocalisConfiguration& configuration);

  // "moge-2-vits-normal.onnx", else "model.onnx"; for each name the bundle first, then the folder.
  static std::optional<std::filesystem::path> resolveModelURL(const std::filesystem::path& bundle,
                                                              const std::optional<std::filesystem::path>& resourceDirectory);

  ~FocalisEstimator();
  FocalisEstimator(const FocalisEstimator&) = delete;
  FocalisEstimator& operator=(const FocalisEstimator&) = delete;

  // Intrinsics for the image's full width and height.
  Result<CameraIntrinsics> estimate(const FocalisImage& image) const;

  const std::filesystem::path& modelURL() const { return modelURL_; }
  const FocalisConfiguration& config() const { return config_; }
  const ONNXRunner& runner() const { return *runner_; }

 private:
  FocalisEstimator(std::unique_ptr<ONNXRunner> runner, std::filesystem::path modelURL, const FocalisConfiguration& configuration);

  std::unique_ptr<ONNXRunner> runner_;
  FocalisConfiguration config_;
  std::filesystem::path modelURL_;
};

}  // namespace kanvel::focalis
