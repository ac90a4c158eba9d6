#pragma once

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/facekit/FaceMeshModel.h"
#include "platform/vision/ModelSession.h"

// MediaPipe's blendshape model (face_blendshapes.onnx): 146 of the mesh's points, in frame pixels, in;
// 52 scores out, in ARKit's names and MediaPipe's order (a "_neutral" first, and no tongue).
namespace kanvel::facekit {

inline constexpr const char* kBlendshapeModelFile = "face_blendshapes.onnx";

inline constexpr std::size_t kModelBlendshapes = 52;
using ModelScores = std::array<float, kModelBlendshapes>;

class BlendshapeModel {
 public:
  static constexpr std::size_t kInputPoints = 146;
  // The mesh points the model reads, in its input order.
  static const std::array<int, kInputPoints>& inputPoints();
  // The model's output names, in order.
  static const std::array<std::string_view, kModelBlendshapes>& names();

  static std::unique_ptr<BlendshapeModel> open(const std::filesystem::path& model, platform::vision::OnnxError& error,
                                               std::string& detail);

  // None when the run fails. Every score lies within 0..1.
  std::optional<ModelScores> scores(const Mesh& points);

 private:
  explicit BlendshapeModel(std::unique_ptr<platform::vision::ModelSession> session) : session_(std::move(session)) {}
  std::unique_ptr<platform::vision::ModelSession> session_;
};

}  // namespace kanvel::facekit
