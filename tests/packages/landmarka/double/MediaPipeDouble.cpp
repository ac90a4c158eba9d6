// A scripted MediaPipe Tasks C library for tests. A test sets what detections return with
// MpTestDoubleSetScript (JSON, or the environment, see state()) and reads every call back with MpTestDoubleReport (JSON). All
// records are read and written at the byte offsets the library's callers rely on, never through
// the callers' own declarations.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#define DOUBLE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using json = nlohmann::json;

template <class T>
T readAt(const void* base, size_t offset) {
  T value;
  std::memcpy(&value, static_cast<const uint8_t*>(base) + offset, sizeof value);
  return value;
}

template <class T>
void writeAt(void* base, size_t offset, T value) {
  std::memcpy(static_cast<uint8_t*>(base) + offset, &value, sizeof value);
}

// Memory handed out with one result, freed by its close call.
struct Arena {
  std::vector<std::unique_ptr<uint8_t[]>> blocks;
  std::vector<std::string> names;
  void* allocate(size_t bytes) {
    blocks.emplace_back(new uint8_t[bytes]());
    return blocks.back().get();
  }
};

struct State {
  std::mutex mutex;
  json script = json::object();
  json calls = json::array();
  json timestamps = json::array();
  json options = json::array();
  json regions = json::array();
  json images = json::array();
  int outstandingErrors = 0;
  int outstandingImages = 0;
  int landmarkers = 0;
  std::map<void*, Arena> results;
  std::string report;
};

// A program that opens the double as its landmarker library (an end-to-end test of the application)
// gives its script in KANVEL_MEDIAPIPE_DOUBLE_SCRIPT; a test in-process sets it with the entry point.
json scriptFromEnvironment() {
  const char* text = std::getenv("KANVEL_MEDIAPIPE_DOUBLE_SCRIPT");
  if (text == nullptr) return json::object();
  auto parsed = json::parse(text, nullptr, false);
  return parsed.is_object() ? parsed : json::object();
}

State& state() {
  static State s;
  static const bool scripted = [] {
    s.script = scriptFromEnvironment();
    return true;
  }();
  (void)scripted;
  return s;
}

char* makeError(const std::string& text) {
  char* error = static_cast<char*>(std::malloc(text.size() + 1));
  std::memcpy(error, text.c_str(), text.size() + 1);
  ++state().outstandingErrors;
  return error;
}

// Applies a scripted failure for `step` ("create", "image", "detect"): a status and an optional text.
bool scriptedFailure(const std::string& step, int32_t& status, char** error) {
  const auto& s = state().script;
  const auto key = step + "Status";
  if (!s.contains(key)) return false;
  status = s[key].get<int32_t>();
  if (s.contains(step + "Error") && error != nullptr) *error = makeError(s[step + "Error"].get<std::string>());
  return status != 0;
}

json decodeOptions(const void* options) {
  bool zeros = true;
  for (size_t i = 40; i < 56; ++i) zeros = zeros && static_cast<const uint8_t*>(options)[i] == 0;
  const char* path = readAt<const char*>(options, 16);
  return {{"modelBufferNull", readAt<const void*>(options, 0) == nullptr},
          {"modelBufferLength", readAt<uint32_t>(options, 8)},
          {"modelPath", path != nullptr ? path : ""},
          {"delegate", readAt<int32_t>(options, 24)},
          {"selector", readAt<int32_t>(options, 32)},
          {"reservedZero", zeros},
          {"runningMode", readAt<int32_t>(options, 56)},
          {"numResults", readAt<int32_t>(options, 60)},
          {"minDetection", readAt<float>(options, 64)},
          {"minPresence", readAt<float>(options, 68)},
          {"minTracking", readAt<float>(options, 72)},
          {"word76", readAt<int32_t>(options, 76)},
          {"callbackNull", readAt<const void*>(options, 80) == nullptr}};
}

// Reads the whole model file, as the real library reads a bundle: a named pipe in its place holds the
// creation until a writer has come and gone, which is how a test makes a slow read.
void readModel(const void* options) {
  const char* path = readAt<const char*>(options, 16);
  if (path == nullptr) return;
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  char chunk[4096];
  while (::read(fd, chunk, sizeof chunk) > 0) {
  }
  ::close(fd);
}

int32_t create(const char* kind, const void* options, void** landmarker, char** error) {
  auto& s = state();
  std::unique_lock lock(s.mutex);
  s.calls.push_back(std::string(kind) + "Create");
  s.options.push_back(decodeOptions(options));
  if (s.script.value("createReadsModel", false)) {
    lock.unlock();
    readModel(options);
    lock.lock();
    s.calls.push_back(std::string(kind) + "CreateRead");
  }
  int32_t status = 0;
  if (scriptedFailure("create", status, error)) return status;
  if (s.script.value("createNull", false)) return 0;
  *landmarker = new int(0);
  ++s.landmarkers;
  return 0;
}

int32_t closeLandmarker(const char* kind, void* landmarker, char** error) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.calls.push_back(std::string(kind) + "Close");
  delete static_cast<int*>(landmarker);
  --s.landmarkers;
  if (s.script.value("closeLeavesError", false) && error != nullptr) *error = makeError("closed");
  return 0;
}

// One 40-byte landmark item per point: [x, y, z], [x, y, z, visibility] or [x, y, z, visibility, presence].
void* landmarkItems(Arena& arena, const json& points) {
  void* items = arena.allocate(40 * std::max<size_t>(points.size(), 1));
  for (size_t i = 0; i < points.size(); ++i) {
    auto* item = static_cast<uint8_t*>(items) + 40 * i;
    writeAt(item, 0, points[i][0].get<float>());
    writeAt(item, 4, points[i][1].get<float>());
    writeAt(item, 8, points[i][2].get<float>());
    if (points[i].size() > 3) {
      writeAt<uint8_t>(item, 12, 1);
      writeAt(item, 16, points[i][3].get<float>());
    }
    if (points[i].size() > 4) {
      writeAt<uint8_t>(item, 20, 1);
      writeAt(item, 24, points[i][4].get<float>());
    }
  }
  return items;
}

// An array of 16-byte list elements, one per entry of `entries[key]`, written at `offset` of the result.
void writeLists(Arena& arena, void* result, size_t offset, const json& entries, const char* key) {
  if (entries.empty()) return;
  void* lists = arena.allocate(16 * entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    const json points = entries[i].value(key, json::array());
    auto* element = static_cast<uint8_t*>(lists) + 16 * i;
    if (!points.empty()) writeAt(element, 0, landmarkItems(arena, points));
    writeAt<uint32_t>(element, 8, static_cast<uint32_t>(points.size()));
  }
  writeAt(result, offset, lists);
  writeAt<uint32_t>(result, offset + 8, static_cast<uint32_t>(entries.size()));
}

void writeHandedness(Arena& arena, void* result, const json& hands) {
  if (hands.empty()) return;
  void* lists = arena.allocate(16 * hands.size());
  for (size_t i = 0; i < hands.size(); ++i) {
    auto* element = static_cast<uint8_t*>(lists) + 16 * i;
    if (!hands[i].contains("score")) continue;  // no category at all
    auto* category = static_cast<uint8_t*>(arena.allocate(24));
    writeAt(category, 4, hands[i]["score"].get<float>());
    if (hands[i].contains("name")) {
      arena.names.push_back(hands[i]["name"].get<std::string>());
      writeAt(category, 8, arena.names.back().c_str());
    }
    writeAt(element, 0, static_cast<void*>(category));
    writeAt<uint32_t>(element, 8, 1);
  }
  writeAt(result, 0, lists);
  writeAt<uint32_t>(result, 8, static_cast<uint32_t>(hands.size()));
}

json decodeRegion(const void* region) {
  if (region == nullptr) return nullptr;
  return {{"flag", readAt<int32_t>(region, 0)},   {"left", readAt<float>(region, 4)},
          {"top", readAt<float>(region, 8)},      {"bottom", readAt<float>(region, 12)},
          {"right", readAt<float>(region, 16)},   {"rotation", readAt<int32_t>(region, 20)}};
}

int32_t detect(const char* kind, const void* region, int64_t timestampMs, void* result, char** error) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.calls.push_back(std::string(kind) + "Detect");
  s.timestamps.push_back(timestampMs);
  if (std::string(kind) == "Hand") s.regions.push_back(decodeRegion(region));
  int32_t status = 0;
  if (scriptedFailure("detect", status, error)) return status;
  auto& arena = s.results[result];
  if (std::string(kind) == "Hand") {
    const bool regional = region != nullptr && s.script.contains("handRegion");
    const json hands = s.script.value(regional ? "handRegion" : "hand", json::array());
    writeHandedness(arena, result, hands);
    writeLists(arena, result, 16, hands, "landmarks");
    writeLists(arena, result, 32, hands, "world");
  } else {
    const json poses = s.script.value("pose", json::array());
    writeLists(arena, result, 16, poses, "landmarks");
    writeLists(arena, result, 32, poses, "world");
  }
  return 0;
}

void closeResult(const char* kind, void* result) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.calls.push_back(std::string(kind) + "CloseResult");
  s.results.erase(result);
  std::memset(result, 0, 48);
}

}  // namespace

DOUBLE_EXPORT int32_t MpHandLandmarkerCreate(const void* options, void** landmarker, char** error) {
  return create("Hand", options, landmarker, error);
}
DOUBLE_EXPORT int32_t MpPoseLandmarkerCreate(const void* options, void** landmarker, char** error) {
  return create("Pose", options, landmarker, error);
}

DOUBLE_EXPORT int32_t MpImageCreateFromCVPixelBuffer(const void* view, void** image, char** error) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.calls.push_back("ImageCreate");
  s.images.push_back({{"baseAddressSet", readAt<const void*>(view, 0) != nullptr},
                      {"width", readAt<int32_t>(view, 8)},
                      {"height", readAt<int32_t>(view, 12)},
                      {"bytesPerRow", readAt<uint64_t>(view, 16)},
                      {"format", readAt<uint32_t>(view, 24)}});
  int32_t status = 0;
  if (scriptedFailure("image", status, error)) return status;
  if (s.script.value("imageNull", false)) return 0;
  *image = new int(0);
  ++s.outstandingImages;
  return 0;
}

DOUBLE_EXPORT int32_t MpHandLandmarkerDetectForVideo(void*, void*, const void* region, int64_t timestampMs,
                                                     void* result, char** error) {
  return detect("Hand", region, timestampMs, result, error);
}
DOUBLE_EXPORT int32_t MpPoseLandmarkerDetectForVideo(void*, void*, const void* options, int64_t timestampMs,
                                                     void* result, char** error) {
  return detect("Pose", options, timestampMs, result, error);
}

DOUBLE_EXPORT void MpHandLandmarkerCloseResult(void* result) { closeResult("Hand", result); }
DOUBLE_EXPORT void MpPoseLandmarkerCloseResult(void* result) { closeResult("Pose", result); }

DOUBLE_EXPORT void MpImageFree(void* image) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.calls.push_back("ImageFree");
  delete static_cast<int*>(image);
  --s.outstandingImages;
}

DOUBLE_EXPORT int32_t MpHandLandmarkerClose(void* landmarker, char** error) {
  return closeLandmarker("Hand", landmarker, error);
}
DOUBLE_EXPORT int32_t MpPoseLandmarkerClose(void* landmarker, char** error) {
  return closeLandmarker("Pose", landmarker, error);
}

DOUBLE_EXPORT void MpErrorFree(char* error) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.calls.push_back("ErrorFree");
  std::free(error);
  --s.outstandingErrors;
}

// Test-only entry points.

DOUBLE_EXPORT int MpTestDoubleSetScript(const char* text) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  auto parsed = json::parse(text, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return 1;
  s.script = std::move(parsed);
  return 0;
}

DOUBLE_EXPORT void MpTestDoubleReset() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.script = json::object();
  s.calls = json::array();
  s.timestamps = json::array();
  s.options = json::array();
  s.regions = json::array();
  s.images = json::array();
}

// Valid until the next report.
DOUBLE_EXPORT const char* MpTestDoubleReport() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.report = json{{"calls", s.calls},
                  {"timestamps", s.timestamps},
                  {"options", s.options},
                  {"regions", s.regions},
                  {"images", s.images},
                  {"outstandingErrors", s.outstandingErrors},
                  {"outstandingImages", s.outstandingImages},
                  {"outstandingResults", s.results.size()},
                  {"landmarkers", s.landmarkers}}
                 .dump();
  return s.report.c_str();
}
