#include "tracking/facetracker/FaceCVATracker.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cxxabi.h>
#include <dlfcn.h>
#include <memory>
#include <mutex>
#include <typeinfo>
#include <unistd.h>

#include "platform/cf/Geometry.h"
#include "platform/facekit/FaceKitInterface.h"
#include "platform/facekit/FaceKitKeys.h"
#include "platform/files/AppPaths.h"
#include "platform/files/SafeOpen.h"
#include "platform/files/TrustedLibrary.h"
#include "platform/files/WriteAll.h"
#include "platform/log/Log.h"
#include "platform/text/TextUtil.h"
#include "tracking/facetracker/FaceCVAResultParsing.h"

namespace kanvel {
namespace {

constexpr const char* kLogCategory = "FaceCVA";
constexpr auto kCallbackTimeout = std::chrono::seconds(1);

// A candidate symbol of the key probe.
constexpr const char* kProbeSymbols[] = {
    "kCVAFaceTracking_Callback", "kCVAFaceTracking_Color", "kCVAFaceTracking_ColorMetaData", "kCVAFaceTracking_CameraColor",
    "kCVAFaceTracking_DetectedFaceAngleInfoRoll", "kCVAFaceTracking_DetectedFaceFaceID", "kCVAFaceTracking_DetectedFaceRect",
    "kCVAFaceTracking_DetectedFacesArray", "kCVAFaceTracking_Extrinsics", "kCVAFaceTracking_Intrinsics",
    "kCVAFaceTracking_LuxLevel", "kCVAFaceTracking_Meta", "kCVAFaceTracking_MetaVersion",
    "kCVAFaceTracking_NetworkFailureThresholdMultiplier", "kCVAFaceTracking_NumTrackedFaces", "kCVAFaceTracking_RobustTongue",
    "kCVAFaceTracking_Rotation", "kCVAFaceTracking_Timestamp", "kCVAFaceTracking_Translation", "kCVAFaceTracking_ColorOnly",
    "kCVAFaceTracking_RGBOnly", "kCVAFaceTracking_UseFaceDetector", "kCVAFaceTracking_TrackingFailureFieldOfViewModifier",
    "kCVAFaceTracking_FailureFOVModifier", "kCVAFaceTracking_ComputeDevice", "kCVAFaceTracking_ExecutionTarget",
    "kCVAFaceTracking_UseNeuralEngine", "kCVAFaceTracking_UseANE", "kCVAFaceTracking_ANE", "kCVAFaceTracking_UseGPU",
    "kCVAFaceTracking_GPU", "kCVAFaceTracking_UseCPU", "kCVAFaceTracking_CPUOnly", "kCVAFaceTracking_Metal",
    "kCVAFaceTracking_Espresso", "kCVAFaceTracking_CoreML", "kCVAFaceTracking_Accelerator", "kCVAFaceTracking_PreferredDevice",
    "kCVAFaceTracking_Device", "kCVAFaceTracking_Quality", "kCVAFaceTracking_LowPower", "kCVAFaceTracking_HighPerformance",
    "kCVAFaceTracking_Mesh", "kCVAFaceTracking_EnableMesh", "kCVAFaceTracking_Landmarks", "kCVAFaceTracking_Depth",
    "kCVAFaceTracking_Infrared", "kCVAFaceTracking_TrueDepth"};
constexpr const char* kComputeWords[] = {"ane", "neural", "gpu", "cpu", "metal", "espresso", "coreml", "device", "comput", "acceler", "execut"};

std::string demangle(const char* name) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> text(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
  return status == 0 && text ? std::string(text.get()) : std::string(name);
}

// Runs one engine call; an exception it raises comes back as a value instead of crossing the
// subsystem boundary.
template <typename Body>
std::optional<FaceCVAPlatformException> guarded(Body&& body) {
  try {
    body();
    return std::nullopt;
  } catch (const std::exception& exception) {
    return FaceCVAPlatformException{demangle(typeid(exception).name()), exception.what()};
  } catch (...) {
    return FaceCVAPlatformException{};
  }
}

std::string reasonOrName(const FaceCVAPlatformException& exception) {
  return !exception.reason.empty() ? exception.reason : exception.name;
}

void fillError(FaceCVAError* error, std::int64_t code, std::string description) {
  if (error == nullptr) return;
  *error = FaceCVAError{};
  error->code = code;
  error->description = std::move(description);
}

// The call's result slot. It is shared with the callback and lives as long as either side holds it,
// so a result that arrives after the wait gave up lands in memory that still exists.
struct CallbackSlot {
  std::mutex lock;
  std::condition_variable signal;
  bool signalled = false;
  cf::Ref<cf::Dictionary> result;
};

void deliverResult(void* context, cf::Dictionary* result) {
  auto& slot = **static_cast<std::shared_ptr<CallbackSlot>*>(context);
  std::lock_guard guard(slot.lock);
  // Only the first delivery counts; an engine that calls back twice cannot replace a result the frame
  // call may already be reading.
  if (slot.signalled) return;
  slot.result = cf::Ref<cf::Dictionary>::retained(result);
  slot.signalled = true;
  slot.signal.notify_all();
}

void releaseSlot(void* context) { delete static_cast<std::shared_ptr<CallbackSlot>*>(context); }

template <typename Function>
Function lookUp(void* handle, const char* name) {
  return reinterpret_cast<Function>(::dlsym(handle, name));
}

}  // namespace

FaceCVAError FaceCVAErrorFromException(const FaceCVAPlatformException& exception, std::int64_t code) {
  FaceCVAError error;
  error.code = code;
  error.description = !exception.reason.empty() ? exception.reason : "NSException in AppleCVA FaceKit";
  error.failureReason = exception.name;
  return error;
}

const cf::String* FaceCVALoadCFString(void* library, const char* symbol) {
  if (library == nullptr) return nullptr;
  auto* address = static_cast<const cf::Value* const*>(::dlsym(library, symbol));
  if (address == nullptr || *address == nullptr || (*address)->type() != cf::Type::string) return nullptr;
  return static_cast<const cf::String*>(*address);
}

cf::Ref<cf::Array> FaceCVAMatrix3x3(const std::vector<float>& values) {
  auto rows = cf::Array::make();
  for (std::size_t r = 0; r < 3; ++r) {
    auto row = cf::Array::make();
    for (std::size_t c = 0; c < 3; ++c) {
      const std::size_t i = r * 3 + c;
      row->append(cf::Number::makeFloat(i < values.size() ? values[i] : 0.0f));
    }
    rows->append(row);
  }
  return rows;
}

std::optional<FaceModelFailure> FaceCVAReadModelFailure(const cf::Dictionary& options) {
  namespace keys = facekit::keys;
  const auto* entry = cf::as<cf::Dictionary>(options.find(keys::createFailure));
  const auto* file = entry ? cf::as<cf::String>(entry->find(keys::failureFile)) : nullptr;
  if (file == nullptr || file->text().empty()) return std::nullopt;
  FaceModelFailure failure;
  failure.file = file->text();
  if (const auto* problem = cf::as<cf::String>(entry->find(keys::failureProblem))) {
    const std::string& name = problem->text();
    failure.problem = name == keys::problemMissing      ? FaceModelFailure::Problem::missing
                      : name == keys::problemNotAFile   ? FaceModelFailure::Problem::notAFile
                      : name == keys::problemUnopenable ? FaceModelFailure::Problem::unopenable
                      : name == keys::problemUnreadable ? FaceModelFailure::Problem::unreadable
                      : name == keys::problemOtherGraph ? FaceModelFailure::Problem::otherGraph
                                                        : FaceModelFailure::Problem::unknown;
  }
  if (const auto* detail = cf::as<cf::String>(entry->find(keys::failureDetail))) failure.detail = detail->text();
  // The engine says only that it is no file; what it is, the words in each language need.
  if (failure.problem == FaceModelFailure::Problem::notAFile) failure.standing = files::lookAtNonRegularFile(failure.file);
  return failure;
}

std::string FaceCVADescribeModelFailure(const FaceModelFailure& failure) {
  std::string text = failure.file.string() + ": ";
  switch (failure.problem) {
    case FaceModelFailure::Problem::missing: text += "there is no such file"; break;
    case FaceModelFailure::Problem::notAFile:
      text += failure.standing ? files::describe(*failure.standing) : std::string("is not a regular file");
      break;
    case FaceModelFailure::Problem::unopenable:
      return text + "it cannot be opened" + (failure.detail.empty() ? std::string() : ": " + failure.detail);
    case FaceModelFailure::Problem::unreadable: text += "not a model the runtime can read"; break;
    case FaceModelFailure::Problem::otherGraph: text += "a model, but not of the inputs and outputs the engine reads from this file"; break;
    case FaceModelFailure::Problem::unknown: text += "cannot be used"; break;
  }
  if (!failure.detail.empty()) text += " (" + failure.detail + ")";
  return text;
}

FaceCVATracker::Configuration FaceCVATracker::defaultConfiguration() {
  Configuration configuration;
  configuration.libraryCandidates = {kFrameworkPath, files::applicationLibraryDirectory() / kEngineLibraryName};
  configuration.keyProbePath = kKeyProbePath;
  return configuration;
}

FaceCVATracker::FaceCVATracker(Configuration configuration, const time::Clock& clock)
    : configuration_(std::move(configuration)), clock_(clock) {}

FaceCVATracker::~FaceCVATracker() { tearDown(); }

std::string FaceCVATracker::describeStatus(std::int64_t code) {
  switch (code) {
    case 0: return "ok";
    case 1: return "invalid argument";
    case 2: return "symbol bind failed";
    case 3: return "tracker creation failed";
    case 4: return "unsupported pixel format";
    case 5: return "decode failed";
    case 6: return "semantics failed";
    case 7: return "callback timeout";
    default: return "unknown";
  }
}

bool FaceCVATracker::bindSymbols() {
  std::string loaderError;
  refusedLibrary_.reset();
  for (const auto& candidate : configuration_.libraryCandidates) {
    // The engine runs inside this process: a file that someone else could have put in place or
    // changed is never opened (an override of the library folder included).
    const files::LibraryCheck check = files::checkLibraryFile(candidate);
    if (!check.ok()) {
      loaderError = candidate.string() + ": " + files::describe(check);
      if (check.refusal != files::LibraryRefusal::missing) {
        files::logOnce(kLogCategory, "face engine refused, " + loaderError);
        refusedLibrary_ = files::RefusedFile{candidate, check};
      }
      continue;
    }
    ::dlerror();
    handle_ = ::dlopen(check.realPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ != nullptr) break;
    const char* text = ::dlerror();
    loaderError = text != nullptr ? text : candidate.string() + ": cannot open";
  }
  if (handle_ == nullptr) {
    lastError_ = "dlopen failed: " + loaderError;
    return false;
  }
  getAPIVersion_ = lookUp<CVAFaceTrackingGetAPIVersionFunction>(handle_, "CVAFaceTrackingGetAPIVersion");
  create_ = lookUp<CVAFaceTrackingCreateFunction>(handle_, "CVAFaceTrackingCreate");
  process_ = lookUp<CVAFaceTrackingProcessFunction>(handle_, "CVAFaceTrackingProcess");
  copySemantics_ = lookUp<CVAFaceTrackingCopySemanticsFunction>(handle_, "CVAFaceTrackingCopySemantics");
  if (!getAPIVersion_ || !create_ || !process_ || !copySemantics_) {
    lastError_ = "Required CVAFaceTracking symbols missing";
    return false;
  }
  auto load = [this](const char* name) { return FaceCVALoadCFString(handle_, name); };
  auto loadEither = [&](const char* first, const char* second) {
    const cf::String* value = load(first);
    return value != nullptr ? value : load(second);
  };
  keys_.callback = load("kCVAFaceTracking_Callback");
  keys_.color = load("kCVAFaceTracking_Color");
  keys_.colorMetaData = load("kCVAFaceTracking_ColorMetaData");
  keys_.cameraColor = load("kCVAFaceTracking_CameraColor");
  keys_.detectedFaceAngleRoll = load("kCVAFaceTracking_DetectedFaceAngleInfoRoll");
  keys_.detectedFaceFaceID = load("kCVAFaceTracking_DetectedFaceFaceID");
  keys_.detectedFaceRect = load("kCVAFaceTracking_DetectedFaceRect");
  keys_.detectedFacesArray = load("kCVAFaceTracking_DetectedFacesArray");
  keys_.extrinsics = load("kCVAFaceTracking_Extrinsics");
  keys_.failureFOVModifier = loadEither("kCVAFaceTracking_TrackingFailureFieldOfViewModifier", "kCVAFaceTracking_FailureFOVModifier");
  keys_.intrinsics = load("kCVAFaceTracking_Intrinsics");
  keys_.luxLevel = load("kCVAFaceTracking_LuxLevel");
  keys_.meta = load("kCVAFaceTracking_Meta");
  keys_.metaVersion = load("kCVAFaceTracking_MetaVersion");
  keys_.networkFailureThresholdMultiplier = load("kCVAFaceTracking_NetworkFailureThresholdMultiplier");
  keys_.numTrackedFaces = load("kCVAFaceTracking_NumTrackedFaces");
  keys_.robustTongue = load("kCVAFaceTracking_RobustTongue");
  keys_.rotation = load("kCVAFaceTracking_Rotation");
  keys_.timestamp = load("kCVAFaceTracking_Timestamp");
  keys_.translation = load("kCVAFaceTracking_Translation");
  keys_.rgbOnly = loadEither("kCVAFaceTracking_ColorOnly", "kCVAFaceTracking_RGBOnly");
  keys_.useFaceDetector = load("kCVAFaceTracking_UseFaceDetector");
  logKeyProbe();
  if (!requiredKeysPresent()) {
    lastError_ = "Required FaceKit dictionary keys missing";
    return false;
  }
  return true;
}

bool FaceCVATracker::requiredKeysPresent() const {
  const cf::String* required[] = {keys_.callback, keys_.color, keys_.colorMetaData, keys_.cameraColor,
                                  keys_.detectedFaceAngleRoll, keys_.detectedFaceFaceID, keys_.detectedFaceRect,
                                  keys_.detectedFacesArray, keys_.extrinsics, keys_.intrinsics, keys_.luxLevel, keys_.meta,
                                  keys_.metaVersion, keys_.networkFailureThresholdMultiplier, keys_.numTrackedFaces,
                                  keys_.rotation, keys_.timestamp, keys_.translation};
  for (const auto* key : required) {
    if (key == nullptr) return false;
  }
  return true;
}

void FaceCVATracker::logKeyProbe() {
  std::vector<std::string> present, compute;
  for (const char* name : kProbeSymbols) {
    const cf::String* value = FaceCVALoadCFString(handle_, name);
    if (value == nullptr) continue;
    present.push_back(std::string(name) + "=" + value->text());
    const std::string lower = text::asciiLowercased(name);
    for (const char* word : kComputeWords) {
      if (lower.find(word) != std::string::npos) {
        compute.emplace_back(name);
        break;
      }
    }
  }
  auto join = [](const std::vector<std::string>& parts, const char* separator) {
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) text += (i ? separator : "") + parts[i];
    return text;
  };
  // The key list is for debugging the face engine library; one line says what was found.
  log::info(kLogCategory, "face engine: " + std::to_string(present.size()) + " option keys" +
                              (compute.empty() ? std::string(", none of them choosing where it computes")
                                               : ", computing on: " + join(compute, ", ")));
  for (const auto& entry : present) log::debug(kLogCategory, "face engine key: " + entry);
  if (configuration_.keyProbePath.empty()) return;
  const std::string text = "FaceCVA FaceTracking key probe\npresent=" + std::to_string(present.size()) +
                           "\ncompute_related=" + (compute.empty() ? std::string("(none — no ANE/GPU/CPU pin keys)") : join(compute, ", ")) +
                           "\nkeys:\n" + join(present, "\n") + "\n";
  // The probe is a diagnostic at a fixed, shared path: opened without following links and only when
  // it is ours; a failure to write it changes nothing else.
  const int fd = files::openPrivateFile(configuration_.keyProbePath, files::OpenMode::truncate);
  if (fd < 0) return;
  files::writeAll(fd, text);
  ::close(fd);
}

cf::Ref<cf::Dictionary> FaceCVATracker::makeOptions() const {
  auto keyText = [](const cf::String* key, const char* fallback) { return key != nullptr ? std::string(key->text()) : std::string(fallback); };
  auto options = cf::Dictionary::make();
  options->set(keys_.numTrackedFaces->text(), cf::Number::makeInteger(1));
  options->set(keys_.networkFailureThresholdMultiplier->text(), cf::Number::makeDouble(1.0));
  options->set(keyText(keys_.failureFOVModifier, "failure_fov_modifier"), cf::Number::makeDouble(0.5));
  options->set(keyText(keys_.robustTongue, "robust_tongue"), cf::Boolean::make(true));
  options->set(keyText(keys_.rgbOnly, "rgb_only"), cf::Boolean::make(true));
  options->set(keyText(keys_.useFaceDetector, "use_face_detector"), cf::Boolean::make(false));
  return options;
}

bool FaceCVATracker::bootstrap(FaceCVAError* error) {
  tearDown();
  modelFailure_.reset();
  bool succeeded = false;
  const auto exception = guarded([&] {
    if (!bindSymbols()) {
      fillError(error, 2, lastError_.value_or("symbol bind failed"));
      tearDown();
      return;
    }
    auto options = makeOptions();
    auto mutableOptions = cf::Dictionary::copy(*options);
    cf::Opaque* created = nullptr;
    const std::int32_t result = create_(nullptr, mutableOptions.get(), &created);
    auto tracker = cf::Ref<cf::Opaque>::adopt(created);
    if (result == 0 && tracker) {
      tracker_ = std::move(tracker);
      ready_ = true;
      lastError_.reset();
      succeeded = true;
      return;
    }
    lastError_ = "CVAFaceTrackingCreate failed: " + std::to_string(result);
    fillError(error, 3, *lastError_);
    modelFailure_ = FaceCVAReadModelFailure(*mutableOptions);
    if (modelFailure_) {
      const std::string why = FaceCVADescribeModelFailure(*modelFailure_);
      log::warning(kLogCategory, "face engine cannot start, its model " + why);
      if (error != nullptr) error->failureReason = why;
    }
    tearDown();
  });
  if (exception) {
    lastError_ = "bootstrap NSException: " + reasonOrName(*exception);
    if (error != nullptr) *error = FaceCVAErrorFromException(*exception, 3);
    tearDown();
    return false;
  }
  return succeeded;
}

std::optional<FaceCVASemanticsResult> FaceCVATracker::loadSemantics(FaceCVAError* error) {
  if (!ready_ || copySemantics_ == nullptr) {
    fillError(error, 6, "tracker not ready for semantics");
    return std::nullopt;
  }
  std::optional<FaceCVASemanticsResult> semantics;
  const auto exception = guarded([&] {
    cf::Dictionary* copied = nullptr;
    const std::int32_t result = copySemantics_(nullptr, &copied);
    auto dictionary = cf::Ref<cf::Dictionary>::adopt(copied);
    if (result != 0 || !dictionary) {
      fillError(error, 6, "CopySemantics failed: " + std::to_string(result));
      return;
    }
    semantics = FaceCVAMakeSemantics(dictionary.get());
  });
  if (exception) {
    lastError_ = "loadSemantics NSException: " + reasonOrName(*exception);
    if (error != nullptr) *error = FaceCVAErrorFromException(*exception, 6);
    return std::nullopt;
  }
  return semantics;
}

FaceCVACameraCalibration FaceCVATracker::makeCalibration(std::uint64_t width, std::uint64_t height,
                                                         const FaceCVACameraIntrinsics* intrinsics) {
  FaceCVACameraCalibration calibration;
  calibration.rotation = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  calibration.translation = {0, 0, 0};
  // A 1440x1080 camera's matrix, scaled to the frame.
  const float sx = static_cast<float>(width) / 1440.0f, sy = static_cast<float>(height) / 1080.0f;
  float fx = sx * 970.1375f, cx = sx * 715.9445f, fy = sy * 970.1375f, cy = sy * 538.6998f;
  if (intrinsics != nullptr && std::isfinite(intrinsics->fx) && std::isfinite(intrinsics->fy) && std::isfinite(intrinsics->cx) &&
      std::isfinite(intrinsics->cy) && intrinsics->fx > 1 && intrinsics->fy > 1) {
    fx = intrinsics->fx, fy = intrinsics->fy, cx = intrinsics->cx, cy = intrinsics->cy;
  }
  calibration.intrinsics = {fx, 0, cx, 0, fy, cy, 0, 0, 1};
  return calibration;
}

cf::Ref<cf::Dictionary> FaceCVATracker::cameraDictionary(const FaceCVACameraCalibration& calibration) const {
  auto translation = cf::Array::make();
  for (std::size_t i = 0; i < 3; ++i) translation->append(cf::Number::makeFloat(i < calibration.translation.size() ? calibration.translation[i] : 0.0f));
  auto extrinsics = cf::Dictionary::make();
  extrinsics->set(keys_.rotation->text(), FaceCVAMatrix3x3(calibration.rotation));
  extrinsics->set(keys_.translation->text(), translation);
  auto camera = cf::Dictionary::make();
  camera->set(keys_.intrinsics->text(), FaceCVAMatrix3x3(calibration.intrinsics));
  camera->set(keys_.extrinsics->text(), extrinsics);
  return camera;
}

cf::Ref<cf::Array> FaceCVATracker::detectedFacesArray(const std::vector<FaceCVADetectedFaceBox>& boxes) const {
  auto array = cf::Array::make();
  std::uint64_t accepted = 0;
  for (const auto& box : boxes) {
    if (accepted >= 8) break;
    if (!std::isfinite(box.x) || !std::isfinite(box.y) || !std::isfinite(box.width) || !std::isfinite(box.height) ||
        !(box.width > 0) || !(box.height > 0))
      continue;
    // The engine measures y from the top edge.
    const double y = box.visionBottomLeftOrigin ? 1.0 - double(box.y) - double(box.height) : double(box.y);
    auto entry = cf::Dictionary::make();
    entry->set(keys_.detectedFaceRect->text(), cf::makeRectDictionary({double(box.x), y, double(box.width), double(box.height)}));
    entry->set(keys_.detectedFaceAngleRoll->text(), cf::Number::makeFloat(box.roll));
    entry->set(keys_.detectedFaceFaceID->text(), cf::Number::makeUnsigned(accepted));
    array->append(entry);
    ++accepted;
  }
  return array;
}

std::int64_t FaceCVATracker::processPixelBuffer(const FaceCVAFramePlanes* pixelBuffer, std::uint64_t width, std::uint64_t height,
                                                const std::vector<FaceCVADetectedFaceBox>& faces, double timestampSeconds,
                                                std::uint32_t luxLevel, const FaceCVACameraIntrinsics* cameraIntrinsics,
                                                std::optional<FaceCVAFrameOutput>* frameOutput) {
  if (frameOutput != nullptr) frameOutput->reset();
  if (!ready_ || frameOutput == nullptr || pixelBuffer == nullptr || !tracker_) return 1;
  // '420f' and '420v' differ only in bit 0x10.
  if ((pixelBuffer->pixelFormat & ~0x10u) != (facekit::kPixelFormat420f & ~0x10u)) return 4;
  std::int64_t status = 5;
  const auto exception = guarded([&] {
    status = processFrame(*pixelBuffer, width, height, faces, timestampSeconds, luxLevel, cameraIntrinsics, frameOutput);
  });
  if (exception) {
    lastError_ = "process NSException: " + reasonOrName(*exception);
    frameOutput->reset();
    return 5;
  }
  return status;
}

std::int64_t FaceCVATracker::processFrame(const FaceCVAFramePlanes& pixelBuffer, std::uint64_t width, std::uint64_t height,
                                          const std::vector<FaceCVADetectedFaceBox>& faces, double timestampSeconds,
                                          std::uint32_t luxLevel, const FaceCVACameraIntrinsics* cameraIntrinsics,
                                          std::optional<FaceCVAFrameOutput>* frameOutput) {
  const auto calibration = makeCalibration(width, height, cameraIntrinsics);
  const std::uint32_t lux = luxLevel == 0 ? 150 : luxLevel;

  auto slot = std::make_shared<CallbackSlot>();
  auto callback = cf::Callback::make(deliverResult, new std::shared_ptr<CallbackSlot>(slot), releaseSlot);

  // The image description is owned by the frame dictionary; the planes it points at are borrowed for
  // the duration of this call only.
  auto* image = new KanvelFaceKitImage{pixelBuffer.pixelFormat, pixelBuffer.width,       pixelBuffer.height,
                                       pixelBuffer.luma,        pixelBuffer.bytesPerRow, pixelBuffer.chroma,
                                       pixelBuffer.chromaBytesPerRow};
  auto color = cf::Opaque::make(facekit::kImageTypeCode, image, [](void* p) { delete static_cast<KanvelFaceKitImage*>(p); });
  auto colorMetaData = cf::Dictionary::make();
  colorMetaData->set(keys_.luxLevel->text(), cf::Number::makeUnsigned(lux));
  auto meta = cf::Dictionary::make();
  meta->set(keys_.metaVersion->text(), cf::Number::makeInteger(1));

  auto frame = cf::Dictionary::make();
  frame->set(keys_.color->text(), color);
  frame->set(keys_.cameraColor->text(), cameraDictionary(calibration));
  frame->set(keys_.colorMetaData->text(), colorMetaData);
  frame->set(keys_.meta->text(), meta);
  frame->set(keys_.timestamp->text(), cf::makeTimeDictionary(timestampSeconds, 600));
  frame->set(keys_.detectedFacesArray->text(), detectedFacesArray(faces));
  frame->set(keys_.callback->text(), callback);
  callback = nullptr;

  const double t1 = time::seconds(clock_.monotonicNow());
  const std::int32_t result = process_(tracker_.get(), frame.get());
  const double t2 = time::seconds(clock_.monotonicNow());
  frame = nullptr;
  lastProcessInvokeMs_ = (t2 - t1) * 1000.0;
  if (result != 0) {
    lastCallbackWaitMs_ = 0;
    lastFaceKitTotalMs_ = lastProcessInvokeMs_;
    return result;
  }

  cf::Ref<cf::Dictionary> delivered;
  bool signalled = false;
  {
    std::unique_lock guard(slot->lock);
    signalled = slot->signal.wait_for(guard, kCallbackTimeout, [&] { return slot->signalled; });
    if (signalled) delivered = std::move(slot->result);
  }
  const double t3 = time::seconds(clock_.monotonicNow());
  lastCallbackWaitMs_ = (t3 - t2) * 1000.0;
  lastFaceKitTotalMs_ = (t3 - t1) * 1000.0;
  if (!signalled || !delivered) return 7;
  *frameOutput = FaceCVAMakeFrameOutput(delivered.get(), timestampSeconds);
  lastOutput_ = std::move(delivered);
  return 0;
}

void FaceCVATracker::tearDown() {
  // Values the engine made are released before its library goes: an opaque tracker runs the
  // engine's own code when it is destroyed.
  lastOutput_ = nullptr;
  tracker_ = nullptr;
  if (handle_ != nullptr) ::dlclose(handle_);
  handle_ = nullptr;
  getAPIVersion_ = nullptr;
  create_ = nullptr;
  process_ = nullptr;
  copySemantics_ = nullptr;
  keys_ = Keys{};
  ready_ = false;
}

}  // namespace kanvel
