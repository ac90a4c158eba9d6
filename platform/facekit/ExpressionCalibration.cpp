#include "platform/facekit/ExpressionCalibration.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace kanvel::facekit {

namespace {

// "eyeBlink_L" is the model's "eyeBlinkLeft": the face kit's sides are the subject's, as the model's are.
std::string modelName(std::string_view faceKitName) {
  std::string name(faceKitName);
  for (const auto& [from, to] : {std::pair{"_L", "Left"}, std::pair{"_R", "Right"}}) {
    if (const auto at = name.find(from); at != std::string::npos) name.replace(at, 2, to);
  }
  return name;
}

// Per blendshape, in log-odds: the floor, a departure from rest that still reads 0, and the least
// range, a departure that reads full until a wider one has been seen. Measured on still faces (the
// sample clip's and a photograph's) that only the picture moves: rolled +-20 degrees, zoomed 0.6 to
// 1.4, squeezed sideways to 0.64 and panned. Each floor lies above seven tenths of what geometry
// alone moves the score by, and each range is wide enough that what geometry moves it by in 19 of
// 20 frames reads under half; the squints' a little wider still (the mesh reads a turned face's
// lower lids as raised when the picture is squeezed as well). The mesh places a still face's points
// a little differently wherever the crop falls, and in log-odds a score of 0.002 that becomes 0.01
// moves as far as 0.3 that becomes 0.7. The two sides of a shape share the wider spans.
struct Spans {
  double floor, least;
};
// The eye-look shapes are not read here (see isEyeLook).
constexpr Spans kNotRead{0, 0};
constexpr std::array<Spans, keys::kBlendshapeCount> kSpans = {{
    {0.70, 2.41}, {0.70, 2.41},  // eyeBlink
    {1.00, 5.00}, {1.00, 5.00},  // eyeSquint
    kNotRead, kNotRead,          // eyeLookDown
    kNotRead, kNotRead,          // eyeLookIn
    {0.61, 2.00}, {0.61, 2.00},  // eyeWide
    kNotRead, kNotRead,          // eyeLookOut
    kNotRead, kNotRead,          // eyeLookUp
    {0.74, 2.00}, {0.74, 2.00},  // browDown
    {0.80, 2.65},  // browInnerUp
    {0.96, 2.82}, {0.96, 2.82},  // browOuterUp
    {0.94, 2.00},  // jawOpen
    {1.03, 2.49},  // mouthClose
    {0.72, 2.42},  // jawLeft
    {0.82, 2.22},  // jawRight
    {0.63, 2.00},  // jawForward
    {2.00, 5.00}, {2.00, 5.00},  // mouthUpperUp
    {1.57, 2.65}, {1.57, 2.65},  // mouthLowerDown
    {0.75, 2.22},  // mouthRollUpper
    {0.66, 2.00},  // mouthRollLower
    {1.46, 4.01}, {1.46, 4.01},  // mouthSmile
    {0.83, 4.11}, {0.83, 4.11},  // mouthDimple
    {1.08, 3.85}, {1.08, 3.85},  // mouthStretch
    {0.99, 2.99}, {0.99, 2.99},  // mouthFrown
    {0.90, 2.15}, {0.90, 2.15},  // mouthPress
    {1.44, 2.80},  // mouthPucker
    {0.67, 2.00},  // mouthFunnel
    {1.02, 2.65},  // mouthLeft
    {0.91, 2.38},  // mouthRight
    {0.59, 2.00},  // mouthShrugLower
    {0.65, 2.00},  // mouthShrugUpper
    {0.10, 2.00}, {0.10, 2.00},  // noseSneer
    {0.43, 2.00},  // cheekPuff
    {0.10, 2.00}, {0.10, 2.00},  // cheekSquint
}};

// The eye-look shapes come from the eyes' angles (EyeGaze), on the eye's own travel: read against
// the extremes a performer has shown, an ordinary glance would read as a full one.
bool isEyeLook(std::size_t blendshape) {
  switch (blendshape) {
    case keys::eyeLookDown_L: case keys::eyeLookDown_R: case keys::eyeLookIn_L: case keys::eyeLookIn_R:
    case keys::eyeLookOut_L: case keys::eyeLookOut_R: case keys::eyeLookUp_L: case keys::eyeLookUp_R:
      return true;
    default:
      return false;
  }
}

}  // namespace

const std::array<int, keys::kBlendshapeCount>& ExpressionCalibration::modelIndex() {
  static const std::array<int, keys::kBlendshapeCount> table = [] {
    std::array<int, keys::kBlendshapeCount> index{};
    const auto& names = BlendshapeModel::names();
    for (std::size_t i = 0; i < index.size(); ++i) {
      const std::string wanted = modelName(keys::kBlendshapeNames[i]);
      index[i] = int(std::find(names.begin(), names.end(), wanted) - names.begin());
    }
    return index;
  }();
  return table;
}

double ExpressionCalibration::logOdds(double score) {
  const double p = std::clamp(score, kLowestScore, 1 - 1e-6);
  return std::log(p / (1 - p));
}

ExpressionCalibration::ExpressionCalibration() {
  for (std::size_t i = 0; i < features_.size(); ++i) features_[i] = AdaptiveFeature({kSpans[i].floor, kSpans[i].least, 0});
  // A track's first frames read the eyes against an ordinary open eye, so that a performer who
  // starts with the eyes closed reads a blink.
  for (int eye : {keys::eyeBlink_L, keys::eyeBlink_R}) {
    const auto& spans = kSpans[std::size_t(eye)];
    features_[std::size_t(eye)] = AdaptiveFeature({spans.floor, spans.least, 0}, logOdds(kOpenEyeBlink));
  }
}

void ExpressionCalibration::restart() {
  for (auto& f : features_) f.restart();
}

std::array<float, keys::kBlendshapeCount> ExpressionCalibration::apply(const ModelScores& scores) {
  std::array<float, keys::kBlendshapeCount> out{};
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (isEyeLook(i)) continue;
    const double reading = features_[i].update(logOdds(scores[std::size_t(modelIndex()[i])]));
    out[i] = float(std::clamp(reading, 0.0, 1.0));
  }
  return out;
}

}  // namespace kanvel::facekit
