#include "platform/facekit/EyelidPredictor.h"

#include <fstream>
#include <map>
#include <stdexcept>
#include <mutex>

#include <dlib/image_processing.h>
#include <dlib/opencv/cv_image.h>

#include <opencv2/imgproc.hpp>

namespace kanvel::facekit {

namespace {

// The box relative to the face's outline width (points 0 to 16) and the point between the outline's
// ends and the nose base.
constexpr double kBoxToFaceWidth = 1.0, kBoxShiftX = 0.0, kBoxShiftY = 0.0;
// dlib reports whole pixels; the face is predicted at this box side so a pixel is a fraction of the
// face's own pixels and a still eyelid does not jump a full pixel.
constexpr double kPredictionSide = 300;
constexpr double kBlurSigma = 1.6;  // camera pixels

// Each cascade's trees refine less than the one before; the predictor's time goes into fetching
// their leaves from a model of about 100 MB, so only the first trees of each cascade are kept.
constexpr std::size_t kTreesPerCascade = 350;

// The predictor file read member by member, its cascades cut to their first trees. The feature
// pixels are stored relative to an anchor point of the initial shape; the predictor is rebuilt
// from their absolute places, from which it finds the same anchors again.
dlib::shape_predictor loadTrimmed(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path.string());
  int version = 0;
  dlib::deserialize(version, in);
  if (version != 1) throw std::runtime_error("unexpected shape predictor version " + std::to_string(version));
  dlib::matrix<float, 0, 1> initialShape;
  std::vector<std::vector<dlib::impl::regression_tree>> forests;
  std::vector<std::vector<unsigned long>> anchors;
  std::vector<std::vector<dlib::vector<float, 2>>> deltas;
  dlib::deserialize(initialShape, in);
  dlib::deserialize(forests, in);
  dlib::deserialize(anchors, in);
  dlib::deserialize(deltas, in);
  std::vector<std::vector<dlib::vector<float, 2>>> pixels(deltas.size());
  for (std::size_t cascade = 0; cascade < deltas.size(); ++cascade) {
    for (std::size_t i = 0; i < deltas[cascade].size(); ++i) {
      const unsigned long anchor = anchors[cascade][i];
      const dlib::vector<float, 2> point(initialShape(long(anchor * 2)), initialShape(long(anchor * 2 + 1)));
      pixels[cascade].push_back(point + deltas[cascade][i]);
    }
    if (forests[cascade].size() > kTreesPerCascade) forests[cascade].resize(kTreesPerCascade);
  }
  return dlib::shape_predictor(initialShape, forests, pixels);
}

}  // namespace

std::shared_ptr<const dlib::shape_predictor> EyelidPredictor::sharedPredictor(const std::filesystem::path& path, std::string& error) {
  static std::mutex lock;
  static std::map<std::filesystem::path, std::weak_ptr<const dlib::shape_predictor>> cache;
  std::lock_guard guard(lock);
  if (auto existing = cache[path].lock()) return existing;
  try {
    auto predictor = std::make_shared<dlib::shape_predictor>(loadTrimmed(path));
    if (predictor->num_parts() != 68) {
      error = "shape predictor has " + std::to_string(predictor->num_parts()) + " parts, 68 expected";
      return nullptr;
    }
    cache[path] = predictor;
    return predictor;
  } catch (const std::exception& exception) {
    error = exception.what();
    return nullptr;
  }
}

cv::Rect2d EyelidPredictor::predictorBox(const Shape68& shape) {
  // dlib's detector frames the face from the outer brows to just above the chin, centred a little
  // below the nose root; the ratios are the mean over the sample clip's frames.
  const double width = distance(shape[0], shape[16]);
  const Point2 centre = midpoint(midpoint(shape[0], shape[16]), shape[33]);
  const double side = width * kBoxToFaceWidth;
  return {centre.x - side / 2 + kBoxShiftX * width, centre.y - side / 2 + kBoxShiftY * width, side, side};
}

void EyelidPredictor::placeEyelids(const cv::Mat& luma, Shape68& shape) const {
  const cv::Rect2d box = predictorBox(shape);
  // The region around the box that the predictor's features can reach.
  const cv::Rect region = cv::Rect(cv::Point(int(std::floor(box.x - box.width * 0.1)), int(std::floor(box.y - box.height * 0.1))),
                                   cv::Point(int(std::ceil(box.x + box.width * 1.1)), int(std::ceil(box.y + box.height * 1.1)))) &
                          cv::Rect(0, 0, luma.cols, luma.rows);
  if (region.width < 8 || region.height < 8 || box.width < 8) return;
  const double scale = kPredictionSide / box.width;
  // The predictor compares single pixels; sensor noise of a few grey levels moves its lids, a blur
  // of about one camera pixel does not move an edge. Blurred before scaling, where it is cheap.
  cv::Mat blurred, scaled;
  cv::GaussianBlur(luma(region), blurred, cv::Size(0, 0), kBlurSigma);
  cv::resize(blurred, scaled, cv::Size(), scale, scale, cv::INTER_LINEAR);
  const double left = (box.x - region.x) * scale, top = (box.y - region.y) * scale;
  const dlib::rectangle rect(long(std::lround(left)), long(std::lround(top)), long(std::lround(left + kPredictionSide)) - 1,
                             long(std::lround(top + kPredictionSide)) - 1);
  const dlib::cv_image<unsigned char> image(scaled);
  const auto detection = (*predictor_)(image, rect);
  for (int i = 36; i < 48; ++i) {
    shape[i] = {region.x + double(detection.part(i).x()) / scale, region.y + double(detection.part(i).y()) / scale};
  }
}

}  // namespace kanvel::facekit
