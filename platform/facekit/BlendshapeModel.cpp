/*
 * Turns a face mesh into blendshape scores with one model session. open() binds the session to
 * fixed tensor names and shapes; scores() then copies the selected mesh points into its input,
 * runs it and cleans the output. The two tables fix the meaning of each position in those tensors,
 * so their order matters as much as their contents.
 */
#include "platform/facekit/BlendshapeModel.h"

#include <algorithm>
#include <cmath>

namespace kanvel::facekit {

const std::array<int, BlendshapeModel::kInputPoints>& BlendshapeModel::inputPoints() {
  // Position is the input slot and the value is the mesh index: entry 3 holds 5, so mesh point 5
  // fills input[6] and input[7]. The highest index is 477, so a mesh needs at least 478 points.
  static constexpr std::array<int, kInputPoints> points = {
      0,   1,   4,   5,   6,   7,   8,   10,  13,  14,  17,  21,  33,  37,  39,  40,  46,  52,  53,  54,  55,  58,  61,  63,  65,
      66,  67,  70,  78,  80,  81,  82,  84,  87,  88,  91,  93,  95,  103, 105, 107, 109, 127, 132, 133, 136, 144, 145, 146, 148,
      149, 150, 152, 153, 154, 155, 157, 158, 159, 160, 161, 162, 163, 168, 172, 173, 176, 178, 181, 185, 191, 195, 197, 234, 246,
      249, 251, 263, 267, 269, 270, 276, 282, 283, 284, 285, 288, 291, 293, 295, 296, 297, 300, 308, 310, 311, 312, 314, 317, 318,
      321, 323, 324, 332, 334, 336, 338, 356, 361, 362, 365, 373, 374, 375, 377, 378, 379, 380, 381, 382, 384, 385, 386, 387, 388,
      389, 390, 397, 398, 400, 402, 405, 409, 415, 454, 466, 468, 469, 470, 471, 472, 473, 474, 475, 476, 477};
  return points;
}

const std::array<std::string_view, kModelBlendshapes>& BlendshapeModel::names() {
  // Shares its index with the scores: scores()[9] is eyeBlinkLeft and scores()[25] is jawOpen.
  static constexpr std::array<std::string_view, kModelBlendshapes> table = {
      "_neutral",         "browDownLeft",        "browDownRight",     "browInnerUp",      "browOuterUpLeft",  "browOuterUpRight",
      "cheekPuff",        "cheekSquintLeft",     "cheekSquintRight",  "eyeBlinkLeft",     "eyeBlinkRight",    "eyeLookDownLeft",
      "eyeLookDownRight", "eyeLookInLeft",       "eyeLookInRight",    "eyeLookOutLeft",   "eyeLookOutRight",  "eyeLookUpLeft",
      "eyeLookUpRight",   "eyeSquintLeft",       "eyeSquintRight",    "eyeWideLeft",      "eyeWideRight",     "jawForward",
      "jawLeft",          "jawOpen",             "jawRight",          "mouthClose",       "mouthDimpleLeft",  "mouthDimpleRight",
      "mouthFrownLeft",   "mouthFrownRight",     "mouthFunnel",       "mouthLeft",        "mouthLowerDownLeft", "mouthLowerDownRight",
      "mouthPressLeft",   "mouthPressRight",     "mouthPucker",       "mouthRight",       "mouthRollLower",   "mouthRollUpper",
      "mouthShrugLower",  "mouthShrugUpper",     "mouthSmileLeft",    "mouthSmileRight",  "mouthStretchLeft", "mouthStretchRight",
      "mouthUpperUpLeft", "mouthUpperUpRight",   "noseSneerLeft",     "noseSneerRight"};
  return table;
}

std::unique_ptr<BlendshapeModel> BlendshapeModel::open(const std::filesystem::path& model, platform::vision::OnnxError& error,
                                                       std::string& detail) {
  // The input has a leading batch dimension of 1, the output is a flat row of 52 without one.
  auto session = platform::vision::ModelSession::open(model, {"serving_default_input_points:0", {1, std::int64_t(kInputPoints), 2}},
                                                      {{"StatefulPartitionedCall:0", {std::int64_t(kModelBlendshapes)}}}, error, detail);
  if (!session) return nullptr;
  // The constructor is private, so std::make_unique could not call it.
  return std::unique_ptr<BlendshapeModel>(new BlendshapeModel(std::move(session)));
}

// Works through the session's own input and output, so calls on one model must not overlap.
std::optional<ModelScores> BlendshapeModel::scores(const Mesh& points) {
  auto input = session_->input();
  for (std::size_t i = 0; i < kInputPoints; ++i) {
    const auto& p = points[std::size_t(inputPoints()[i])];
    input[2 * i] = float(p.x), input[2 * i + 1] = float(p.y);
  }
  if (!session_->run()) return std::nullopt;
  const auto out = session_->output(0);
  ModelScores scores{};
  for (std::size_t i = 0; i < kModelBlendshapes; ++i) {
    const float v = out[i];
    // The finite test has to come first, since std::clamp passes NaN through. So 1.3 reads 1 and
    // -0.02 reads 0, while NaN and either infinity read 0.
    scores[i] = std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f;
  }
  return scores;
}

}  // namespace kanvel::facekit
