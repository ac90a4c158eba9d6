// The library's C entry points. Each checks what it is given, runs the landmarker and answers with a
// status, 0 for success, and on failure an error text the caller frees with MpErrorFree. Nothing
// thrown inside ever crosses into the caller.
#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>

#include "platform/mediapipe/interface/MediaPipeCInterface.h"
#include "platform/mediapipe/CallInputs.h"
#include "platform/mediapipe/GraphCache.h"
#include "platform/mediapipe/HandLandmarkerEngine.h"
#include "platform/mediapipe/PoseLandmarkerEngine.h"
#include "platform/mediapipe/ResultRecords.h"
#include "platform/mediapipe/RuntimeFolder.h"
#include "platform/mediapipe/TaskLoading.h"
#include "platform/onnxruntime/OnnxRuntimeLibrary.h"

// C linkage keeps the names unmangled, and default visibility exports them even when the build
// hides symbols.
#define MP_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using namespace kanvel::mediapipe;
namespace mpc = kanvel::mediapipe::mpc;

// Intra-op threads per graph: measured in bench/mediapipe (see bench/README.md).
constexpr int kIntraOpThreads = 1;

// Tags that tell a handle of ours from any other pointer, so that a wrong or closed one is refused.
constexpr std::uint32_t kImageTag = 0x4d50494d;          // "MPIM"
// Each kind of landmarker has its own tag, so a pose handle given to a hand function is refused
// rather than cast to the wrong type.
constexpr std::uint32_t kHandLandmarkerTag = 0x4d50484c;  // "MPHL"
constexpr std::uint32_t kPoseLandmarkerTag = 0x4d50504c;  // "MPPL"

// What an image handle points to. It is made by MpImageCreateFromCVPixelBuffer and belongs to the
// caller until MpImageFree.
struct Image {
  std::uint32_t tag = kImageTag;
  BgraImage pixels;
};

// What a landmarker handle points to. The engine keeps state from frame to frame, so the lock must
// be held around each use of it; the tag parameter makes the hand and pose handles distinct types.
template <class Engine, std::uint32_t Tag>
struct Landmarker {
  std::uint32_t tag = Tag;
  std::mutex lock;
  std::unique_ptr<Engine> engine;
};

using HandLandmarker = Landmarker<HandLandmarkerEngine, kHandLandmarkerTag>;
using PoseLandmarker = Landmarker<PoseLandmarkerEngine, kPoseLandmarkerTag>;

// Graphs shared by every landmarker of this library in the process.
GraphCache& graphCache() {
  // Allocated once, on first use, and never deleted, so no destructor of the cache runs at process
  // exit while something may still be using its graphs.
  static GraphCache* cache = new GraphCache;
  return *cache;
}

// Writes the error text, if the caller asked for one, and returns the status. The copy comes from
// malloc because MpErrorFree releases it with free; the extra byte holds the terminating zero.
std::int32_t fail(char** error, const LandmarkerError& e) {
  if (error != nullptr) {
    *error = static_cast<char*>(std::malloc(e.text.size() + 1));
    // If even this allocation fails the caller gets a null text, but still the status.
    if (*error != nullptr) std::memcpy(*error, e.text.c_str(), e.text.size() + 1);
  }
  // An error that carries the code ok is reported as internal, since returning 0 would tell the
  // caller the call succeeded.
  return static_cast<std::int32_t>(e.code == StatusCode::ok ? StatusCode::internal : e.code);
}

std::int32_t invalid(char** error, std::string text) { return fail(error, {StatusCode::invalidArgument, std::move(text)}); }

// Runs `body`, turning anything it throws into an internal error.
template <class Body>
std::int32_t guarded(char** error, Body&& body) {
  // Cleared before the body runs, so after a success the caller finds null and not an old pointer.
  // Code in the body may then set it through fail.
  if (error != nullptr) *error = nullptr;
  // An exception must not unwind into a C caller, so both handlers turn it into a status; the
  // second catches what does not derive from std::exception.
  try {
    return body();
  } catch (const std::exception& e) {
    return fail(error, {StatusCode::internal, std::string("internal error: ") + e.what()});
  } catch (...) {
    return fail(error, {StatusCode::internal, "internal error"});
  }
}

// Loading a bundle parses and rewrites its graphs through many allocations that are all freed once the
// graphs are loaded; handing the freed pages back keeps them out of the process's resident memory.
void returnFreedMemory() { ::malloc_trim(0); }

// Empty when the runtime is usable, otherwise the error to return. Both create functions ask this
// before they load graphs.
std::optional<LandmarkerError> readyRuntime() {
  const auto& runtime = kanvel::platform::onnxruntime::loadRuntime(runtimeFolder());
  if (runtime.ok) return std::nullopt;
  return LandmarkerError{StatusCode::failedPrecondition, "ONNX Runtime cannot be used: " + runtime.problem};
}

// Gives the typed handle, or null for a null pointer or a different tag. The tag is read through
// the pointer, so the pointer must refer to readable memory.
template <class Handle>
Handle* handleOf(void* pointer, std::uint32_t tag) {
  auto* handle = static_cast<Handle*>(pointer);
  return handle != nullptr && handle->tag == tag ? handle : nullptr;
}

const Image* imageOf(void* pointer) {
  auto* image = static_cast<const Image*>(pointer);
  return image != nullptr && image->tag == kImageTag ? image : nullptr;
}

// Shared by both close functions. Closing null succeeds and does nothing, while a pointer with
// another tag is an invalid argument.
template <class Handle>
std::int32_t closeLandmarker(void* pointer, std::uint32_t tag, char** error) {
  return guarded(error, [&] {
    auto* handle = handleOf<Handle>(pointer, tag);
    if (handle == nullptr) return pointer == nullptr ? 0 : invalid(error, "not a landmarker of this library");
    {
      // Waits for a detection that is still running on this handle. The inner scope releases the
      // lock before the delete, because the mutex is part of the handle and must not be destroyed
      // while held. The caller must not start another call on the handle once it is closing.
      std::lock_guard guard(handle->lock);
      handle->tag = 0;
    }
    delete handle;
    return 0;
  });
}

}  // namespace

// Reads the options, readies the runtime, loads the graphs and only then builds the engine. The
// output is set to null first and filled last, so each failure after the first check leaves null
// there.
MP_EXPORT std::int32_t MpHandLandmarkerCreate(const mpc::LandmarkerOptions* options, void** landmarker, char** error) {
  return guarded(error, [&] {
    if (landmarker == nullptr) return invalid(error, "no place for the landmarker was given");
    *landmarker = nullptr;
    auto request = readOptions(options, LandmarkerKind::hand);
    if (!request) return fail(error, request.error());
    if (auto problem = readyRuntime()) return fail(error, *problem);
    auto graphs = loadHandGraphs(request->source, graphCache(), {kIntraOpThreads});
    if (!graphs) return fail(error, graphs.error());
    // The unique_ptr owns the handle until release, so an exception while the engine is built
    // frees it.
    auto handle = std::make_unique<HandLandmarker>();
    handle->engine = std::make_unique<HandLandmarkerEngine>(*graphs, request->settings);
    *landmarker = handle.release();
    // Comes after loading, when the temporary allocations have been freed and their pages can be
    // handed back.
    returnFreedMemory();
    return 0;
  });
}

// The same order of steps as for the hand landmarker, and the same shared graph cache, with the
// pose graphs and engine.
MP_EXPORT std::int32_t MpPoseLandmarkerCreate(const mpc::LandmarkerOptions* options, void** landmarker, char** error) {
  return guarded(error, [&] {
    if (landmarker == nullptr) return invalid(error, "no place for the landmarker was given");
    *landmarker = nullptr;
    auto request = readOptions(options, LandmarkerKind::pose);
    if (!request) return fail(error, request.error());
    if (auto problem = readyRuntime()) return fail(error, *problem);
    auto graphs = loadPoseGraphs(request->source, graphCache(), {kIntraOpThreads});
    if (!graphs) return fail(error, graphs.error());
    auto handle = std::make_unique<PoseLandmarker>();
    handle->engine = std::make_unique<PoseLandmarkerEngine>(*graphs, request->settings);
    *landmarker = handle.release();
    returnFreedMemory();
    return 0;
  });
}

// On success the caller owns the new image and gives it back with MpImageFree. On a failure past
// the first check, the output is null.
MP_EXPORT std::int32_t MpImageCreateFromCVPixelBuffer(const mpc::PixelBufferView* pixelBuffer, void** image, char** error) {
  return guarded(error, [&] {
    if (image == nullptr) return invalid(error, "no place for the image was given");
    *image = nullptr;
    auto pixels = readPixelBuffer(pixelBuffer);
    if (!pixels) return fail(error, pixels.error());
    *image = new Image{kImageTag, *pixels};
    return 0;
  });
}

MP_EXPORT std::int32_t MpHandLandmarkerDetectForVideo(void* landmarker, void* image, const mpc::RegionOfInterest* region,
                                                      std::int64_t timestampMs, mpc::HandResult* result, char** error) {
  // Emptied before anything can fail, so a caller never reads hands from an earlier call after an
  // error. Results still held in the record must be released before it is reused, as this
  // overwrites them.
  if (result != nullptr) *result = {};
  return guarded(error, [&] {
    if (result == nullptr) return invalid(error, "no result record was given");
    auto* handle = handleOf<HandLandmarker>(landmarker, kHandLandmarkerTag);
    if (handle == nullptr) return invalid(error, "not a hand landmarker of this library");
    const Image* frame = imageOf(image);
    if (frame == nullptr) return invalid(error, "not an image of this library");
    auto area = readRegion(region);
    if (!area) return fail(error, area.error());
    // Taken after the arguments are checked and held until the result is filled. Calls on one
    // landmarker therefore run one after another, while different landmarkers do not wait for each
    // other here.
    std::lock_guard guard(handle->lock);
    auto hands = handle->engine->detect(frame->pixels, *area, timestampMs);
    if (!hands) return fail(error, hands.error());
    fillHandResult(*hands, *result);
    return 0;
  });
}

// Follows the hand version step by step, except that the untyped options are read as a region of
// interest.
MP_EXPORT std::int32_t MpPoseLandmarkerDetectForVideo(void* landmarker, void* image, const void* options,
                                                      std::int64_t timestampMs, mpc::PoseResult* result, char** error) {
  if (result != nullptr) *result = {};
  return guarded(error, [&] {
    if (result == nullptr) return invalid(error, "no result record was given");
    auto* handle = handleOf<PoseLandmarker>(landmarker, kPoseLandmarkerTag);
    if (handle == nullptr) return invalid(error, "not a pose landmarker of this library");
    const Image* frame = imageOf(image);
    if (frame == nullptr) return invalid(error, "not an image of this library");
    auto area = readRegion(static_cast<const mpc::RegionOfInterest*>(options));
    if (!area) return fail(error, area.error());
    // The outer result says whether the region could be read, the inner optional whether there is
    // one; a given region is refused rather than ignored.
    if (*area) return fail(error, {StatusCode::unimplemented, "pose detection looks at the whole frame: a region is not offered"});
    std::lock_guard guard(handle->lock);
    auto poses = handle->engine->detect(frame->pixels, timestampMs);
    if (!poses) return fail(error, poses.error());
    fillPoseResult(*poses, *result);
    return 0;
  });
}

// Releases what the record holds; the record itself stays with the caller.
MP_EXPORT void MpHandLandmarkerCloseResult(mpc::HandResult* result) {
  if (result != nullptr) freeHandResult(*result);
}

MP_EXPORT void MpPoseLandmarkerCloseResult(mpc::PoseResult* result) {
  if (result != nullptr) freePoseResult(*result);
}

// Has no status to return, so null or a pointer without the image tag is silently left alone.
MP_EXPORT void MpImageFree(void* image) {
  auto* frame = static_cast<Image*>(image);
  if (frame == nullptr || frame->tag != kImageTag) return;
  frame->tag = 0;
  delete frame;
}

MP_EXPORT std::int32_t MpHandLandmarkerClose(void* landmarker, char** error) {
  return closeLandmarker<HandLandmarker>(landmarker, kHandLandmarkerTag, error);
}

MP_EXPORT std::int32_t MpPoseLandmarkerClose(void* landmarker, char** error) {
  return closeLandmarker<PoseLandmarker>(landmarker, kPoseLandmarkerTag, error);
}

// Must stay free, to match the malloc in fail; null is allowed and does nothing.
MP_EXPORT void MpErrorFree(char* error) { std::free(error); }

// The entry points are exactly those the landmarkers bind.
static_assert(std::is_same_v<decltype(&MpHandLandmarkerCreate), mpc::LandmarkerCreateFunction>);
// A signature that drifts from the shared interface stops the build here instead of failing in a
// caller that binds the function by name.
static_assert(std::is_same_v<decltype(&MpPoseLandmarkerCreate), mpc::LandmarkerCreateFunction>);
static_assert(std::is_same_v<decltype(&MpImageCreateFromCVPixelBuffer), mpc::ImageCreateFunction>);
static_assert(std::is_same_v<decltype(&MpHandLandmarkerDetectForVideo), mpc::HandDetectFunction>);
static_assert(std::is_same_v<decltype(&MpPoseLandmarkerDetectForVideo), mpc::PoseDetectFunction>);
static_assert(std::is_same_v<decltype(&MpHandLandmarkerCloseResult), mpc::HandCloseResultFunction>);
static_assert(std::is_same_v<decltype(&MpPoseLandmarkerCloseResult), mpc::PoseCloseResultFunction>);
static_assert(std::is_same_v<decltype(&MpImageFree), mpc::ImageFreeFunction>);
static_assert(std::is_same_v<decltype(&MpHandLandmarkerClose), mpc::LandmarkerCloseFunction>);
static_assert(std::is_same_v<decltype(&MpPoseLandmarkerClose), mpc::LandmarkerCloseFunction>);
static_assert(std::is_same_v<decltype(&MpErrorFree), mpc::ErrorFreeFunction>);
