#include "tracking/hands/LandmarkServiceSteps.h"

namespace kanvel::landmark_service_steps {

std::vector<Vec3f> vectors(const std::vector<landmarka::LandmarkPoint>& points) {
  std::vector<Vec3f> out;
  out.reserve(points.size());
  for (const auto& p : points) out.push_back({p.x, p.y, p.z});
  return out;
}

Result<std::shared_ptr<platform::PixelBuffer>, BGRAPixelBufferConverterError> bgraFrame(
    BGRAPixelBufferConverter& converter, platform::PixelBuffer& frame,
    const std::shared_ptr<platform::PixelBuffer>& preconvertedBGRA) {
  using R = Result<std::shared_ptr<platform::PixelBuffer>, BGRAPixelBufferConverterError>;
  if (preconvertedBGRA) return R::success(preconvertedBGRA);
  return converter.makeBGRA(frame);
}

double millisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace kanvel::landmark_service_steps
