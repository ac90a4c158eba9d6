#include "packages/focalis/FocalisEstimator.h"

#include "packages/focalis/FocalRecovery.h"
#include "packages/focalis/ONNXRunner.h"

#include <array>

namespace kanvel::focalis {
namespace {

bool isModelFile(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec) && !std::filesystem::is_directory(path, ec);
}

}  // namespace

FocalisEstimator::FocalisEstimator(std::unique_ptr<ONNXRunner> runner, std::filesystem::path modelURL,
                                   const FocalisConfiguration& configuration)
    : runner_(std::move(runner)), config_(configuration), modelURL_(std::move(modelURL)) {}

FocalisEstimator::~FocalisEstimator() = default;

std::optional<std::filesystem::path> FocalisEstimator::resolveModelURL(const std::filesystem::path& bundle,
                                                                       const std::optional<std::filesystem::path>& resourceDirectory) {
  static constexpr std::array<const char*, 2> kNames{"moge-2-vits-normal", "model"};
  for (const char* name : kNames) {
    const std::string file = std::string(name) + ".onnx";
    if (!bundle.empty() && isModelFile(bundle / file)) return bundle / file;
    if (resourceDirectory && isModelFile(*resourceDirectory / file)) return *resourceDirectory / file;
  }
  return std::nullopt;
}

Result<std::shared_ptr<FocalisEstimator>> FocalisEstimator::createFromBundle(
    const std::filesystem::path& bundle, const std::optional<std::filesystem::path>& resourceDirectory,
    const FocalisConfiguration& configuration) {
  const auto model = resolveModelURL(bundle, resourceDirectory);
  if (!model) return Result<std::shared_ptr<FocalisEstimator>>::failure(FocalisError::modelNotFound(kModelNames));
  return createFromLocation(*model, configuration);
}

Result<std::shared_ptr<FocalisEstimator>> FocalisEstimator::createFromLocation(const std::filesystem::path& modelURL,
                                                                               const FocalisConfiguration& configuration) {
  if (!isModelFile(modelURL)) return Result<std::shared_ptr<FocalisEstimator>>::failure(FocalisError::modelNotFound(modelURL.string()));
  auto runner = ONNXRunner::create(modelURL, configuration);
  if (!runner) return Result<std::shared_ptr<FocalisEstimator>>::failure(runner.error());
  return Result<std::shared_ptr<FocalisEstimator>>::success(std::shared_ptr<FocalisEstimator>(new FocalisEstimator(std::move(runner).value(), modelURL, configuration)));
}

Result<CameraIntrinsics> FocalisEstimator::estimate(const FocalisImage& image) const {
  auto output = runner_->run(image);
  if (!output) return Result<CameraIntrinsics>::failure(output.error());
  const auto& run = output.value();
  std::optional<std::span<const float>> mask;
  if (run.mask) mask = std::span<const float>(*run.mask);
  auto recovered = FocalRecovery::intrinsics(run.points, mask, run.width, run.height, config_.forceSquarePixels);
  if (!recovered) return Result<CameraIntrinsics>::failure(recovered.error());
  return Result<CameraIntrinsics>::success(recovered.value().scaled(run.originalWidth, run.originalHeight, config_.forceSquarePixels));
}

}  // namespace kanvel::focalis
