#pragma once

#include "packages/focalis/FocalisConfiguration.h"
#include "packages/focalis/FocalisError.h"
#include "packages/focalis/FocalisImage.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kanvel::focalis {

// Owns the inference session of one model file and prepares frames for it. Runtime exceptions never
// leave this class: they come back as `FocalisError::Code::runtimeError` with the runtime's message.
class ONNXRunner {
 public:
  struct Output {
    std::vector<float> points;               // x, y, z per pixel of the model input, rows from the top
    std::optional<std::vector<float>> mask;  // one value per pixel; above 0.5 marks a valid pixel
    int64_t width = 0;                       // model-input size
    int64_t height = 0;
    int64_t originalWidth = 0;               // size of the frame that was run
    int64_t originalHeight = 0;

    bool operator==(const Output&) const = default;
  };

  struct PlanarImage {
    std::vector<float> data;  // all R, then all G, then all B, each in 0...1
    int64_t width = 0;
    int64_t height = 0;
  };

  static Result<std::unique_ptr<ONNXRunner>> create(const std::filesystem::path& modelURL,
                                                    const FocalisConfiguration& configuration);
  ~ONNXRunner();
  ONNXRunner(const ONNXRunner&) = delete;
  ONNXRunner& operator=(const ONNXRunner&) = delete;

  // One inference; one caller at a time.
  Result<Output> run(const FocalisImage& image) const;

  // The model input: at most `maxSide` on the long side, both sides multiples of the 14-pixel patch.
  static std::pair<int64_t, int64_t> targetSize(int64_t width, int64_t height, int64_t maxSide);

  // The frame stretched to the model-input size, in planar RGB.
  static Result<PlanarImage> chwRGB(const FocalisImage& image, int64_t maxSide);

  const std::string& imageIn() const { return imageIn_; }
  const std::optional<std::string>& tokensIn() const { return tokensIn_; }
  const std::string& pointsOut() const { return pointsOut_; }
  const std::optional<std::string>& maskOut() const { return maskOut_; }
  int64_t maxSide() const { return maxSide_; }
  int64_t numTokens() const { return numTokens_; }

 private:
  struct Session;
  ONNXRunner(std::unique_ptr<Session> session, const FocalisConfiguration& configuration);

  std::unique_ptr<Session> session_;
  std::string imageIn_;
  std::optional<std::string> tokensIn_;
  std::string pointsOut_;
  std::optional<std::string> maskOut_;
  int64_t maxSide_;
  int64_t numTokens_;
};

}  // namespace kanvel::focalis
