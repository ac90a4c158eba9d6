#include "tracking/camera/PreviewGeometry.h"

#include <algorithm>

namespace kanvel {

PreviewRect letterboxRect(double videoWidth, double videoHeight, double viewWidth, double viewHeight) {
  if (!(videoWidth > 0 && videoHeight > 0 && viewWidth > 0 && viewHeight > 0)) return {};
  const double scale = std::min(viewHeight / videoHeight, viewWidth / videoWidth);
  const double width = videoWidth * scale, height = videoHeight * scale;
  return {(viewWidth - width) / 2, (viewHeight - height) / 2, width, height};
}

double mosaicScale(double contentWidth, double contentHeight) {
  const double side = std::min(contentWidth, contentHeight);
  return side > 0 ? std::max(side / 6, 4.0) : 120.0;
}

}  // namespace kanvel
