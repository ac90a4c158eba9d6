#pragma once

#include "packages/focalis/CameraIntrinsics.h"
#include "packages/focalis/FocalisError.h"

#include <cstdint>
#include <optional>
#include <span>

// Recovers the focal length of a point map: the model predicts camera-space points up to an unknown
// focal length and depth shift, and the focal that projects them back onto their pixels best is the
// camera's. Everything is single precision, like the model's output.
namespace kanvel::focalis::FocalRecovery {

// `points` holds x, y, z for each of width × height pixels, rows from the top. `mask`, when given,
// holds at least width × height values; a value above 0.5 marks a valid pixel. The result is at the
// given size with the principal point at the centre.
Result<CameraIntrinsics> intrinsics(std::span<const float> points, std::optional<std::span<const float>> mask,
                                    int64_t width, int64_t height, bool forceSquarePixels);

}  // namespace kanvel::focalis::FocalRecovery
