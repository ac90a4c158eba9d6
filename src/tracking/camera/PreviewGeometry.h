#pragma once

namespace kanvel {

struct PreviewRect {
  double x = 0, y = 0, width = 0, height = 0;
  bool operator==(const PreviewRect&) const = default;
};

// The picture's frame inside the view: the video fitted with its aspect ratio kept and centred;
// all zeros when the video or the view has no area.
PreviewRect letterboxRect(double videoWidth, double videoHeight, double viewWidth, double viewHeight);

// The privacy mosaic's cell size in view pixels for a picture of the given size: a sixth of the
// shorter side, at least 4, and 120 for a picture without area.
double mosaicScale(double contentWidth, double contentHeight);

// The letterbox colour (sRGB, 0..1).
struct PreviewColor {
  double red, green, blue, alpha;
};
inline constexpr PreviewColor kStageBackdropColor{1.0, 0.945, 0.94, 1.0};

}  // namespace kanvel
