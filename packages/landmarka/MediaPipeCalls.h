#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "packages/landmarka/LandmarkaError.h"
#include "packages/landmarka/MediaPipeLibrary.h"
#include "platform/result/Result.h"
#include "platform/video/PixelBuffer.h"

// Steps both landmarkers take with the library, in one place so that they keep the same order.
namespace kanvel::landmarka::calls {

// Turns a library status into a result, always releasing the error text the call returned, also
// with status 0: the library may leave a text behind on success.
Result<void, LandmarkaError> checkStatus(int32_t status, char*& errorText, std::string_view context,
                                         mpc::ErrorFreeFunction errorFree);

// Whether nothing at all is at `modelPath` (nor at the end of its links). Anything else there, a
// folder, a pipe or a loop of links, goes to the library, which says what it is.
bool nothingAt(const std::filesystem::path& modelPath);

// The creation options with the fixed confidences and video mode. `modelPath` must outlive the record.
mpc::LandmarkerOptions makeOptions(const std::string& modelPath, int32_t numResults);

// A buffer a detection accepts: positive size and BGRA.
bool isDetectable(const platform::PixelBuffer& buffer);

// The library's image over one BGRA buffer; the caller keeps the buffer locked while the image lives.
Result<void*, LandmarkaError> wrapImage(const MediaPipeLibrary& library, platform::PixelBuffer& buffer);

// Closes the library's landmarker, releasing any error text.
void closeLandmarker(const MediaPipeLibrary& library, mpc::LandmarkerCloseFunction close, void* landmarker);

}  // namespace kanvel::landmarka::calls
