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
// 20 frames reads under half. The mesh places a still face's points a little differently wherever
// the crop falls, and in log-odds a score of 0.002 that becomes 0.01 moves as far as 0.3 that
// becomes 0.7. The two sides of a shape share the wider spans.
struct Spans {
  double floor, least;
};
constexpr std::array<Spans, keys::kBlendshapeCount> kSpans = {{
    {0.68, 3.86}, {0.68, 3.86},  // eyeBlink
    {0.75, 5.00}, {0.75, 5.00},  // eyeSquint
    {1.28, 2.06}, {1.28, 2.06},  // eyeLookDown
    {1.26, 5.00}, {1.26, 5.00},  // eyeLookIn
    {0.70, 3.29}, {0.70, 3.29},  // eyeWide
    {1.48, 5.00}, {1.48, 5.00},  // eyeLookOut
    {1.24, 2.58}, {1.24, 2.58},  // eyeLookUp
    {0.83, 3.42}, {0.83, 3.42},  // browDown
    {1.49, 3.53},  // browInnerUp
    {1.43, 2.25}, {1.43, 2.25},  // browOuterUp
    {0.92, 4.50},  // jawOpen
    {1.22, 2.76},  // mouthClose
    {1.02, 2.64},  // jawLeft
    {0.79, 4.20},  // jawRight
    {0.50, 2.00},  // jawForward
    {1.28, 5.00}, {1.28, 5.00},  // mouthUpperUp
    {0.89, 2.42}, {0.89, 2.42},  // mouthLowerDown
    {0.85, 4.71},  // mouthRollUpper
    {0.71, 2.04},  // mouthRollLower
    {1.41, 3.50}, {1.41, 3.50},  // mouthSmile
    {0.77, 4.21}, {0.77, 4.21},  // mouthDimple
    {1.17, 5.00}, {1.17, 5.00},  // mouthStretch
    {1.01, 4.93}, {1.01, 4.93},  // mouthFrown
    {0.85, 3.99}, {0.85, 3.99},  // mouthPress
    {1.46, 2.62},  // mouthPucker
    {0.79, 2.88},  // mouthFunnel
    {0.86, 2.63},  // mouthLeft
    {0.77, 3.05},  // mouthRight
    {0.65, 3.32},  // mouthShrugLower
    {0.64, 2.00},  // mouthShrugUpper
    {0.10, 2.00}, {0.10, 2.00},  // noseSneer
    {0.40, 2.00},  // cheekPuff
    {0.10, 2.00}, {0.10, 2.00},  // cheekSquint
}};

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
    const double reading = features_[i].update(logOdds(scores[std::size_t(modelIndex()[i])]));
    out[i] = float(std::clamp(reading, 0.0, 1.0));
  }
  return out;
}

}  // namespace kanvel::facekit
