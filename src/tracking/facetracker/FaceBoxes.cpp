#include "tracking/facetracker/FaceBoxes.h"

namespace kanvel::face_boxes {

FaceCVADetectedFaceBox fromDetectorRect(const DetectedFaceRect& rect) {
  FaceCVADetectedFaceBox box;
  box.x = rect.x;
  box.y = rect.y;
  box.width = rect.width;
  box.height = rect.height;
  box.roll = rect.roll;
  box.pitch = rect.pitch;
  box.yaw = rect.yaw;
  box.detectorFaceID = -1;
  box.visionBottomLeftOrigin = true;
  return box;
}

DetectedFaceRect overlayRect(const FaceCVADetectedFaceBox& box) {
  DetectedFaceRect rect;
  rect.x = box.x;
  rect.y = box.visionBottomLeftOrigin ? box.y : 1.0f - box.y - box.height;
  rect.width = box.width;
  rect.height = box.height;
  rect.roll = box.roll;
  rect.pitch = box.pitch;
  rect.yaw = box.yaw;
  rect.detectorFaceID = box.detectorFaceID;
  return rect;
}

std::vector<DetectedFaceRect> overlayRects(const std::vector<FaceCVADetectedFaceBox>& boxes) {
  std::vector<DetectedFaceRect> rects;
  rects.reserve(boxes.size());
  for (const auto& box : boxes) rects.push_back(overlayRect(box));
  return rects;
}

DetectedFaceRect overlayRect(const FaceCVATrackedFaceResult& face) {
  DetectedFaceRect rect;
  rect.x = face.rectX;
  rect.y = 1.0f - face.rectY - face.rectHeight;
  rect.width = face.rectWidth;
  rect.height = face.rectHeight;
  rect.roll = face.angleRoll;
  rect.pitch = face.anglePitch;
  rect.yaw = face.angleYaw;
  return rect;
}

std::optional<FaceCVADetectedFaceBox> seedFromTrackedFace(const FaceCVATrackedFaceResult& face) {
  if (!(face.rectWidth > 0) || !(face.rectHeight > 0)) return std::nullopt;
  FaceCVADetectedFaceBox box;
  box.x = face.rectX;
  box.y = face.rectY;
  box.width = face.rectWidth;
  box.height = face.rectHeight;
  box.roll = face.angleRoll;
  box.detectorFaceID = -1;
  box.visionBottomLeftOrigin = false;
  return box;
}

std::optional<FaceCVADetectedFaceBox> seedFromPose(const PoseFaceSeed& rect) {
  if (!(rect.width > 0.0001f) || !(rect.height > 0.0001f)) return std::nullopt;
  FaceCVADetectedFaceBox box;
  box.x = rect.x;
  box.y = rect.y;
  box.width = rect.width;
  box.height = rect.height;
  box.visionBottomLeftOrigin = false;
  return box;
}

}  // namespace kanvel::face_boxes
