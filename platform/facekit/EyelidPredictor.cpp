#include "platform/facekit/EyelidPredictor.h"

#include <map>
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

}  // namespace

std::shared_ptr<const dlib::shape_predictor> EyelidPredictor::sharedPredictor(const std::filesystem::path& path, std::string& error) {
  static std::mutex lock;
  static std::map<std::filesystem::path, std::weak_ptr<const dlib::shape_predictor>> cache;
  std::lock_guard guard(lock);
  if (auto existing = cache[path].lock()) return existing;
  try {
    auto predictor = std::make_shared<dlib::shape_predictor>();
    dlib::deserialize(path.string()) >> *predictor;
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
