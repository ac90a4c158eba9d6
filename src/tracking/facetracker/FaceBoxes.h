#pragma once

#include "tracking/facetracker/FaceCVARecords.h"
#include "tracking/facetracker/HandTracking.h"
#include "tracking/records/DetectedFaceRect.h"

#include <optional>
#include <vector>

// The face rectangles of the tracker in their three conventions: the detector's rectangles and the
// overlay's (origin at the bottom left), the engine's seed boxes (either origin, as flagged) and the
// engine's tracked faces (origin at the top left).
namespace kanvel::face_boxes {

// A detector rectangle as a seed box, keeping its bottom-left origin.
FaceCVADetectedFaceBox fromDetectorRect(const DetectedFaceRect& rect);

// A seed box as an overlay rectangle (bottom-left origin), whatever origin the box used.
DetectedFaceRect overlayRect(const FaceCVADetectedFaceBox& box);
std::vector<DetectedFaceRect> overlayRects(const std::vector<FaceCVADetectedFaceBox>& boxes);

// A tracked face's rectangle and angles as an overlay rectangle.
DetectedFaceRect overlayRect(const FaceCVATrackedFaceResult& face);

// The next frame's seed from a tracked face: top-left origin, its roll kept. None for a face
// without an area.
std::optional<FaceCVADetectedFaceBox> seedFromTrackedFace(const FaceCVATrackedFaceResult& face);

// A pose-derived face box (top-left origin) as a seed box; none when it is degenerate.
std::optional<FaceCVADetectedFaceBox> seedFromPose(const PoseFaceSeed& seed);

}  // namespace kanvel::face_boxes
