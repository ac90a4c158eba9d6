// A scripted face engine for the bridge's tests. Variants (compile definitions) leave out symbols or
// spell keys differently, to exercise binding and the fallback keys.

#include "tracking/facebridge/TestEngine.h"

#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/facekit/FaceKitInterface.h"

namespace {

using namespace kanvel;

#define TEST_KEY(symbol, text)                                              \
  static const cf::String symbol##Storage(cf::String::Immortal{}, text); \
  extern "C" KANVEL_FACEKIT_EXPORT const cf::String* const symbol = &symbol##Storage;

}  // namespace

TEST_KEY(kCVAFaceTracking_Callback, "T.Callback")
TEST_KEY(kCVAFaceTracking_Color, "T.Color")
TEST_KEY(kCVAFaceTracking_ColorMetaData, "T.ColorMetaData")
TEST_KEY(kCVAFaceTracking_CameraColor, "T.CameraColor")
TEST_KEY(kCVAFaceTracking_DetectedFaceAngleInfoRoll, "T.DetectedFaceAngleRoll")
TEST_KEY(kCVAFaceTracking_DetectedFaceFaceID, "T.DetectedFaceFaceID")
TEST_KEY(kCVAFaceTracking_DetectedFaceRect, "T.DetectedFaceRect")
TEST_KEY(kCVAFaceTracking_DetectedFacesArray, "T.DetectedFacesArray")
TEST_KEY(kCVAFaceTracking_Extrinsics, "T.Extrinsics")
TEST_KEY(kCVAFaceTracking_Intrinsics, "T.Intrinsics")
TEST_KEY(kCVAFaceTracking_LuxLevel, "T.LuxLevel")
TEST_KEY(kCVAFaceTracking_MetaVersion, "T.MetaVersion")
TEST_KEY(kCVAFaceTracking_NetworkFailureThresholdMultiplier, "T.NetworkFailureThresholdMultiplier")
TEST_KEY(kCVAFaceTracking_NumTrackedFaces, "T.NumTrackedFaces")
TEST_KEY(kCVAFaceTracking_Rotation, "T.Rotation")
TEST_KEY(kCVAFaceTracking_Timestamp, "T.Timestamp")
TEST_KEY(kCVAFaceTracking_Translation, "T.Translation")
TEST_KEY(kCVAFaceTracking_UseGPU, "T.UseGPU")

#if defined(KANVEL_TEST_ENGINE_MISSING_KEY)
// kCVAFaceTracking_Meta is absent.
#elif defined(KANVEL_TEST_ENGINE_NON_STRING_KEY)
// A symbol of that name that holds a number, not a string.
static const cf::Ref<cf::Number> metaNumber = cf::Number::makeInteger(5);
extern "C" KANVEL_FACEKIT_EXPORT const cf::Value* const metaAsNumber __asm__("kCVAFaceTracking_Meta") = metaNumber.get();
#else
TEST_KEY(kCVAFaceTracking_Meta, "T.Meta")
#endif

#if defined(KANVEL_TEST_ENGINE_FALLBACK_KEYS)
// Only the second spellings of the two renamed keys, and neither robust-tongue nor face-detector.
TEST_KEY(kCVAFaceTracking_RGBOnly, "T.RGBOnly")
TEST_KEY(kCVAFaceTracking_FailureFOVModifier, "T.FailureFOVModifier")
#else
TEST_KEY(kCVAFaceTracking_RobustTongue, "T.RobustTongue")
TEST_KEY(kCVAFaceTracking_ColorOnly, "T.ColorOnly")
TEST_KEY(kCVAFaceTracking_RGBOnly, "T.RGBOnly")
TEST_KEY(kCVAFaceTracking_UseFaceDetector, "T.UseFaceDetector")
TEST_KEY(kCVAFaceTracking_TrackingFailureFieldOfViewModifier, "T.TrackingFailureFieldOfViewModifier")
TEST_KEY(kCVAFaceTracking_FailureFOVModifier, "T.FailureFOVModifier")
#endif

namespace {

struct State {
  std::mutex lock;
  KanvelTestEngineScript script;
  cf::Ref<cf::Dictionary> result, semantics, lastOptions, lastFrame;
  std::int32_t processCount = 0;
  std::int32_t lateDeliveries = 0;
  std::vector<std::thread> lateThreads;
};

State& state() {
  static State instance;
  return instance;
}

void joinLate() {
  std::vector<std::thread> threads;
  {
    std::lock_guard guard(state().lock);
    threads.swap(state().lateThreads);
  }
  for (auto& thread : threads) thread.join();
}

[[noreturn]] void raise() {
  if (state().script.throwWithoutMessage) throw std::runtime_error("");
  throw std::runtime_error("scripted engine failure");
}

}  // namespace

extern "C" {

KANVEL_FACEKIT_EXPORT void KanvelTestEngineSetScript(const KanvelTestEngineScript* script) {
  joinLate();
  std::lock_guard guard(state().lock);
  state().script = *script;
  state().result = cf::Ref<cf::Dictionary>::retained(script->result);
  state().semantics = cf::Ref<cf::Dictionary>::retained(script->semantics);
  state().script.result = nullptr;
  state().script.semantics = nullptr;
  state().lastOptions = nullptr;
  state().lastFrame = nullptr;
  state().processCount = 0;
  state().lateDeliveries = 0;
}

KANVEL_FACEKIT_EXPORT cf::Dictionary* KanvelTestEngineCopyLastOptions(void) {
  std::lock_guard guard(state().lock);
  return cf::Ref<cf::Dictionary>(state().lastOptions).detach();
}

KANVEL_FACEKIT_EXPORT cf::Dictionary* KanvelTestEngineCopyLastFrame(void) {
  std::lock_guard guard(state().lock);
  return cf::Ref<cf::Dictionary>(state().lastFrame).detach();
}

KANVEL_FACEKIT_EXPORT std::int32_t KanvelTestEngineProcessCount(void) {
  std::lock_guard guard(state().lock);
  return state().processCount;
}

KANVEL_FACEKIT_EXPORT std::int32_t KanvelTestEngineLateDeliveries(void) {
  std::lock_guard guard(state().lock);
  return state().lateDeliveries;
}

KANVEL_FACEKIT_EXPORT void KanvelTestEngineJoinLateCallbacks(void) { joinLate(); }

KANVEL_FACEKIT_EXPORT std::int32_t CVAFaceTrackingGetAPIVersion(void) { return 1; }

KANVEL_FACEKIT_EXPORT std::int32_t CVAFaceTrackingCreate(const void*, cf::Dictionary* options, cf::Opaque** tracker) {
  std::lock_guard guard(state().lock);
  state().lastOptions = options ? cf::Dictionary::copy(*options) : nullptr;
  if (state().script.throwIn & kTestThrowInCreate) raise();
  *tracker = nullptr;
  if (state().script.createReturnsTracker) {
    // The tracker's destruction waits for callbacks still in flight, as an engine must before the
    // bridge may close the library.
    *tracker = cf::Opaque::make(facekit::kTrackerTypeCode, nullptr, [](void*) { joinLate(); }).detach();
  }
  return state().script.createResult;
}

#if !defined(KANVEL_TEST_ENGINE_MISSING_FUNCTION)
KANVEL_FACEKIT_EXPORT std::int32_t CVAFaceTrackingProcess(cf::Opaque*, cf::Dictionary* frame) {
  cf::Ref<cf::Callback> callback;
  cf::Ref<cf::Dictionary> result;
  KanvelTestEngineScript script;
  {
    std::lock_guard guard(state().lock);
    ++state().processCount;
    state().lastFrame = cf::Ref<cf::Dictionary>::retained(frame);
    script = state().script;
    result = state().result;
    if (script.throwIn & kTestThrowInProcess) raise();
    if (script.processResult != 0) {
      // A rejected frame may still have its callback run by a sloppy engine; the bridge must not use it.
      if (auto* cb = cf::as<cf::Callback>(frame->find("T.Callback"))) cb->invoke(result.get());
      return script.processResult;
    }
    callback = cf::Ref<cf::Callback>::retained(cf::as<cf::Callback>(frame->find("T.Callback")));
  }
  if (!callback) return -1;
  switch (script.callbackMode) {
    case kTestCallbackSynchronous: callback->invoke(result.get()); break;
    case kTestCallbackNever: break;
    case kTestCallbackWithoutResult: callback->invoke(nullptr); break;
    case kTestCallbackTwice: {
      callback->invoke(result.get());
      auto other = cf::Dictionary::make();
      callback->invoke(other.get());
      break;
    }
    case kTestCallbackLate: {
      std::lock_guard guard(state().lock);
      const int delay = script.lateMilliseconds;
      state().lateThreads.emplace_back([callback, result, delay]() mutable {
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        callback->invoke(result.get());
        callback = nullptr;  // the bridge's slot may now be freed from this thread
        std::lock_guard guard(state().lock);
        ++state().lateDeliveries;
      });
      break;
    }
  }
  return 0;
}
#endif

KANVEL_FACEKIT_EXPORT std::int32_t CVAFaceTrackingCopySemantics(const void*, cf::Dictionary** semantics) {
  std::lock_guard guard(state().lock);
  if (state().script.throwIn & kTestThrowInSemantics) raise();
  *semantics = cf::Ref<cf::Dictionary>(state().semantics).detach();
  return state().script.semanticsResult;
}

}  // extern "C"
