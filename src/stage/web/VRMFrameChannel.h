#pragma once

#include <cstdint>

// What the avatar page's web process and the view agree on for frames that leave the page through
// shared memory instead of the upload route. WebKit copies an uploaded 8 MB body between its
// processes several times; through a sealed memfd the page's one copy is the only one before the host
// reads the frame. Included by the web-process extension too, so it holds nothing but constants.
namespace kanvel::vrm_frame_channel {

// The web-process message announcing a frame: parameters "(uuii)" = slot, generation, width, height;
// the fd list holds the slot's memfd when its generation is new. The answer carries "(b)": whether
// the host took the frame; a refused slot is dropped by the page and made again.
inline constexpr const char* kFrameMessage = "kanvel.vrm-frame";
inline constexpr const char* kFrameParameters = "(uuii)";
inline constexpr const char* kAnswerParameters = "(b)";

// While the page captures, it also hands over what the view shows, so that the view is drawn by the
// host from the same render instead of a second time by the engine's compositor: the same parameters
// and answer as a frame, rows top-down, premultiplied sRGB. The hide message (no parameters, no
// answer) says the page draws the view itself again.
inline constexpr const char* kViewFrameMessage = "kanvel.vrm-view-frame";
inline constexpr const char* kViewHideMessage = "kanvel.vrm-view-hide";

// What the view tells the extension when the web process starts, "(b)": whether the page should hand
// over the view's pictures. Only where GL is drawn in software: on a GPU the engine shows its frames
// without a copy, and reading them back would cost more than it saves.
inline constexpr const char* kInitializationParameters = "(b)";

// Frames that may be on their way at once, as the page's capture keeps at most three in flight.
inline constexpr uint32_t kSlotCount = 3;

// The page's global object: post(pixels, width, height) → whether the frame was taken;
// busy() → frame slots the host has not answered yet; and, when the view asked for its pictures,
// show(pixels, width, height) → whether the view's picture was taken; hide() → the page draws the
// view itself again.
inline constexpr const char* kPageObject = "KanvelFrameSink";

// Only pages of the avatar renderer's own scheme get the object.
inline constexpr const char* kPageScheme = "oculet-vrm:";

// The largest frame accepted, 4096 × 4096 RGBA.
inline constexpr int64_t kMaxFrameBytes = int64_t{4096} * 4096 * 4;

}  // namespace kanvel::vrm_frame_channel
