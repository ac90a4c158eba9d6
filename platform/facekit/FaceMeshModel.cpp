#include "platform/facekit/FaceMeshModel.h"

#include <algorithm>
#include <cmath>

namespace kanvel::facekit {

namespace {
constexpr std::int64_t kNumbers = 3 * std::int64_t(kMeshPoints);
}  // namespace

std::unique_ptr<FaceMeshModel> FaceMeshModel::open(const std::filesystem::path& model, platform::vision::OnnxError& error,
                                                   std::string& detail) {
  auto session = platform::vision::ModelSession::open(model, {"input_12", {1, kSide, kSide, 3}},
                                                      {{"Identity", {1, 1, 1, kNumbers}}, {"Identity_1", {1, 1, 1, 1}}}, error, detail);
  if (!session) return nullptr;
  return std::unique_ptr<FaceMeshModel>(new FaceMeshModel(std::move(session)));
}

std::optional<MeshFit> FaceMeshModel::fit(const platform::vision::FramePlanes& frame, const platform::vision::Region& region) {
  using namespace platform::vision;
  if (!(region.width > 0 && region.height > 0)) return std::nullopt;
  if (!cropToTensor(frame, region, kSide, CropBorder::edge, CropValues::unit, session_->input()) || !session_->run()) return std::nullopt;
  const auto numbers = session_->output(0);
  MeshFit fit;
  fit.presence = 1 / (1 + std::exp(-double(session_->output(1)[0])));
  // From the crop's pixels back to the frame's: the crop's axes are the region's, turned.
  const double c = std::cos(region.rotation), s = std::sin(region.rotation);
  const double w = region.width * frame.width, h = region.height * frame.height;
  const double cx = region.cx * frame.width, cy = region.cy * frame.height;
  for (std::size_t i = 0; i < kMeshPoints; ++i) {
    const double dx = numbers[3 * i] / kSide - 0.5, dy = numbers[3 * i + 1] / kSide - 0.5;
    fit.points[i] = {cx + (c * dx - s * dy) * w, cy + (s * dx + c * dy) * h, numbers[3 * i + 2] / kSide * w};
    if (!std::isfinite(fit.points[i].x + fit.points[i].y + fit.points[i].z)) return std::nullopt;
  }
  return fit;
}

platform::vision::Region FaceMeshModel::nextRegion(const Mesh& points, int frameWidth, int frameHeight) {
  double minX = points[0].x, maxX = minX, minY = points[0].y, maxY = minY;
  for (const auto& p : points) minX = std::min(minX, p.x), maxX = std::max(maxX, p.x), minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
  const double w = frameWidth, h = frameHeight;
  platform::vision::Region region{(minX + maxX) / 2 / w, (minY + maxY) / 2 / h, (maxX - minX) / w, (maxY - minY) / h, 0};
  const auto& a = points[mesh::rightEyeOuter];
  const auto& b = points[mesh::leftEyeOuter];
  region.rotation = platform::vision::rotationBetween(a.x / w, a.y / h, b.x / w, b.y / h, frameWidth, frameHeight);
  return platform::vision::squareLong(region, frameWidth, frameHeight, kRegionScale);
}

}  // namespace kanvel::facekit
