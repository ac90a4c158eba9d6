/*
 * Saves one moment of tracking as tracking.json, built either from native snapshots or from a JSON
 * object handed in, whose embedded image goes to screenshot.png. makeOutputDirectory creates a new
 * folder, and the two write functions take their folder as an argument. Both finish in
 * writeDocument, which refuses a document holding a number JSON cannot carry. nativeDocument only
 * builds the JSON and writes nothing. Failures come back as a Result with a code and a localized
 * message.
 */
#include "shell/TrackingDebugDump.h"

#include "platform/files/AppPaths.h"
#include "platform/files/AtomicFile.h"
#include "settings/L10n.h"
#include "tracking/records/FaceKitBlendshapeUtil.h"

#include <glib.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>
#include <sys/stat.h>

namespace kanvel {
namespace {

using Json = nlohmann::json;
using Path = std::filesystem::path;
using DumpResult = Result<Path, DebugDumpFailure>;

// Single-precision values are written by their shortest decimal form ("0.8", not 0.800000011920929).
Json number(float value) {
  // Passed on as it is, so that writeDocument can find it and name its path in the error.
  if (!std::isfinite(value)) return Json(static_cast<double>(value));
  std::array<char, 32> text{};
  // Without a precision, to_chars gives the shortest text that reads back as the same float.
  // Parsing that text as a double makes the JSON writer print the same few digits.
  auto written = std::to_chars(text.data(), text.data() + text.size(), value);
  double widened = value;
  std::from_chars(text.data(), written.ptr, widened);
  return Json(widened);
}

Json point(const Vec3f& p) { return Json::array({number(p.x), number(p.y), number(p.z)}); }

// Brings a blendshape into 0 to 1. A magnitude above 1.5 is taken as a percentage: 80 becomes 0.8,
// while 1.2 is only clamped to 1. Infinities are clamped as well, so no blendshape can trip the
// check for non-finite numbers.
float normalizedValue(float v) {
  if (std::fabs(v) > 1.5f) v /= 100.0f;
  // NaN needs its own test, because it would pass through both comparisons below unchanged.
  if (std::isnan(v)) return 1.0f;
  v = std::min(v, 1.0f);
  return v < 0.0f ? 0.0f : v;
}

// Swaps only a side at the end of the name: "eyeBlinkLeft" becomes "eyeBlinkRight", and "jawOpen"
// stays.
std::string mirroredName(std::string name) {
  if (name.ends_with("Left")) return name.substr(0, name.size() - 4) + "Right";
  if (name.ends_with("Right")) return name.substr(0, name.size() - 5) + "Left";
  return name;
}

Json blendshapes(const TrackingSnapshot& snapshot, bool mirrored) {
  Json map = Json::object();
  for (const BlendshapeValue& entry : snapshot.blendshapes) {
    std::string name = FaceKitBlendshapeUtil::normalizeFaceKitName(entry.name);
    if (mirrored) name = mirroredName(std::move(name));
    // When two entries normalize to one name, the later one wins.
    map[name] = number(normalizedValue(entry.value));
  }
  // Written after the loop, so the snapshot's own field overrides an entry of the same name in the
  // list.
  map["tongueOut"] = number(normalizedValue(snapshot.tongueOut));
  return map;
}

// R' = diag(1, -1, -1) * R, conjugated by the x reflection when mirrored, then the trace-branching
// conversion to [x, y, z, w].
Json headQuaternion(const TrackingSnapshot& snapshot, bool mirrored) {
  // A held frame keeps its last rotation here, although the document's "tracked" depends on the
  // face count alone. Without a face or a full 3 × 3 matrix the result is the identity.
  const bool tracked = snapshot.trackedFaceCount > 0 || snapshot.isHoldingLastFrame;
  if (!tracked || snapshot.poseRotation.size() < 9) return Json::array({0, 0, 0, 1});
  float m[3][3];
  for (int r = 0; r < 3; ++r) {
    // The nine values are read row by row, and rows 1 and 2 change sign.
    for (int c = 0; c < 3; ++c) m[r][c] = snapshot.poseRotation[r * 3 + c] * (r == 0 ? 1.0f : -1.0f);
  }
  if (mirrored) {
    // Reflecting x on both sides flips just the elements with exactly one index of 0; m[0][0]
    // would flip twice and so keeps its sign.
    m[0][1] = -m[0][1];
    m[0][2] = -m[0][2];
    m[1][0] = -m[1][0];
    m[2][0] = -m[2][0];
  }
  float x, y, z, w;
  // In each branch s is four times the component found first, and the others are divided by it.
  // Branching on the trace and then on the largest diagonal element keeps s away from zero. An
  // identity pose arrives here as diag(1, -1, -1): its trace is -1, the second branch gives s = 4,
  // and the result is [1, 0, 0, 0].
  const float trace = m[0][0] + m[1][1] + m[2][2];
  if (trace >= 0) {
    const float s = 2 * std::sqrt(trace + 1);
    w = s / 4, x = (m[2][1] - m[1][2]) / s, y = (m[0][2] - m[2][0]) / s, z = (m[1][0] - m[0][1]) / s;
  } else if (m[0][0] >= m[1][1] && m[0][0] >= m[2][2]) {
    const float s = 2 * std::sqrt(1 + m[0][0] - m[1][1] - m[2][2]);
    x = s / 4, y = (m[0][1] + m[1][0]) / s, z = (m[0][2] + m[2][0]) / s, w = (m[2][1] - m[1][2]) / s;
  } else if (m[1][1] >= m[2][2]) {
    const float s = 2 * std::sqrt(1 + m[1][1] - m[0][0] - m[2][2]);
    y = s / 4, x = (m[0][1] + m[1][0]) / s, z = (m[1][2] + m[2][1]) / s, w = (m[0][2] - m[2][0]) / s;
  } else {
    const float s = 2 * std::sqrt(1 + m[2][2] - m[0][0] - m[1][1]);
    z = s / 4, x = (m[0][2] + m[2][0]) / s, y = (m[1][2] + m[2][1]) / s, w = (m[1][0] - m[0][1]) / s;
  }
  return Json::array({number(x), number(y), number(z), number(w)});
}

Json translation(const TrackingSnapshot& snapshot, bool mirrored) {
  const auto& t = snapshot.poseTranslation;
  if (t.size() < 3) return Json::array({0, 0, 0});
  // A mirrored translation differs only in the sign of x.
  return Json::array({number(mirrored ? -t[0] : t[0]), number(t[1]), number(t[2])});
}

// Expects the wrist at index 0 and then four joints for each finger in the order of the names, so
// the ring finger takes 13 to 16. A missing point becomes null, which keeps the object's shape the
// same for a short or empty list.
Json fingersFromNorm(const std::vector<Vec3f>& norm) {
  auto at = [&norm](std::size_t index) { return index < norm.size() ? point(norm[index]) : Json(nullptr); };
  Json fingers = Json::object();
  fingers["wrist"] = at(0);
  const char* names[] = {"thumb", "index", "middle", "ring", "pinky"};
  for (std::size_t finger = 0; finger < 5; ++finger) {
    Json joints = Json::array();
    for (std::size_t joint = 1; joint <= 4; ++joint) joints.push_back(at(finger * 4 + joint));
    fingers[names[finger]] = joints;
  }
  return fingers;
}

Json handObject(const HandTrackingSnapshot::Hand& hand, float width, float height, bool mirrored) {
  std::vector<Vec3f> norm;
  // Image points are used only as a full set of 21; otherwise the hand's own points are scaled by
  // 224. Depth is divided by the width, like x, because it has no image extent of its own.
  if (hand.imageXYZ.size() == 21) {
    for (const Vec3f& p : hand.imageXYZ) norm.push_back({p.x / width, p.y / height, p.z / width});
  } else {
    for (const Vec3f& p : hand.xyz) norm.push_back({p.x / 224.0f, p.y / 224.0f, p.z / 224.0f});
  }
  if (mirrored) {
    // Flipping has to follow the scaling, since 1 - x mirrors only a 0 to 1 range: pixel 320 of
    // 1280 is 0.25 and becomes 0.75.
    for (Vec3f& p : norm) p.x = 1.0f - p.x;
  }
  Json landmarks = Json::array();
  // These are the hand's points as given, neither scaled nor mirrored; only "norm" and "fingers"
  // follow the mirroring.
  for (const Vec3f& p : hand.xyz) landmarks.push_back(point(p));
  Json normJson = Json::array();
  for (const Vec3f& p : norm) normJson.push_back(point(p));
  return Json{{"fingers", fingersFromNorm(norm)},
              {"landmarks", landmarks},
              {"norm", normJson},
              {"right", mirrored ? !hand.isRightHand : hand.isRightHand},
              {"score", number(hand.score)}};
}

void addFaceRect(Json& document, const TrackingSnapshot& snapshot, bool mirrored) {
  // Both keys are written even without a face, so a reader always finds them.
  if (snapshot.detectedFaces.empty()) {
    document["faceRect"] = Json::array();
    document["faceArea"] = 0;
    return;
  }
  const DetectedFaceRect& face = snapshot.detectedFaces.front();
  // Only the first face is described. The vertical origin moves to the opposite edge: y 0.5 with
  // height 0.4 becomes 0.1. Mirroring does the same for x, so 0.2 with width 0.3 becomes 0.5.
  document["faceRect"] = Json::array({number(mirrored ? 1 - face.x - face.width : face.x), number(1 - face.y - face.height),
                                      number(face.width), number(face.height)});
  const float area = face.width * face.height;
  document["faceArea"] = std::isnan(area) || area < 0 ? Json(0) : number(area);
}

// The path of the first number that JSON cannot carry ("cameraFx", "hands/0/score"), or "".
std::string firstNonFinite(const Json& value, const std::string& path) {
  // Only floating-point values can be non-finite; integers, strings and null fall through to the
  // empty result.
  if (value.is_number_float()) return std::isfinite(value.get<double>()) ? std::string() : path;
  if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it) {
      std::string found = firstNonFinite(it.value(), path.empty() ? it.key() : path + "/" + it.key());
      if (!found.empty()) return found;
    }
  } else if (value.is_array()) {
    for (std::size_t i = 0; i < value.size(); ++i) {
      std::string found = firstNonFinite(value[i], path + "/" + std::to_string(i));
      if (!found.empty()) return found;
    }
  }
  return {};
}

DumpResult writeDocument(const Json& document, const Path& folder) {
  // The JSON library would write such a number as null without complaint, so the check comes
  // before the file is touched.
  if (std::string where = firstNonFinite(document, ""); !where.empty()) {
    return DumpResult::failure({DebugDumpError::notFinite, L10n::t("debug.dump.error.not_finite", where)});
  }
  const Path file = folder / "tracking.json";
  // Blendshape names come from the engine library and are not known to be UTF-8; the dump is for
  // reading, so a bad byte shows as U+FFFD rather than losing the dump.
  const std::string text = document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
  files::FileResult written = files::writeAtomically(file, text);
  if (!written.ok()) return DumpResult::failure({DebugDumpError::writeFailed, L10n::t("debug.dump.error.write", written.message)});
  return DumpResult::success(file);
}

// Keeps the last two decimal digits and pads with a zero: 7 gives "07".
std::string twoDigits(int value) { return std::string(1, char('0' + value / 10 % 10)) + char('0' + value % 10); }

std::string dateDigits(const std::tm& t) {
  return std::to_string(t.tm_year + 1900) + twoDigits(t.tm_mon + 1) + twoDigits(t.tm_mday);
}

std::time_t unixSeconds(time::WallTime moment) {
  // Rounding down, not toward zero, keeps moments before the epoch in the right second: -0.5 gives
  // -1.
  return static_cast<std::time_t>(std::floor(moment.time_since_epoch().count()));
}

}  // namespace

// Local time as YYYYMMDD-HHMMSS, so the names sort by time. Two dumps within one second get the
// same name, which makeOutputDirectory resolves with a suffix.
std::string TrackingDebugDump::folderName(time::WallTime now) {
  const std::time_t seconds = unixSeconds(now);
  std::tm local{};
  localtime_r(&seconds, &local);
  return dateDigits(local) + "-" + twoDigits(local.tm_hour) + twoDigits(local.tm_min) + twoDigits(local.tm_sec);
}

// UTC, unlike the folder name, which is why it ends in "Z". The date is cut from the eight digits
// of dateDigits, which assumes a year of four digits.
std::string TrackingDebugDump::internetDateTime(time::WallTime moment) {
  const std::time_t seconds = unixSeconds(moment);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  const std::string date = dateDigits(utc);
  return date.substr(0, 4) + "-" + date.substr(4, 2) + "-" + date.substr(6, 2) + "T" + twoDigits(utc.tm_hour) + ":" +
         twoDigits(utc.tm_min) + ":" + twoDigits(utc.tm_sec) + "Z";
}

Result<Path, DebugDumpFailure> TrackingDebugDump::makeOutputDirectory(time::WallTime now) {
  return makeOutputDirectory(now, files::downloadsDirectory());
}

Result<Path, DebugDumpFailure> TrackingDebugDump::makeOutputDirectory(time::WallTime now, const Path& downloads) {
  const Path parent = downloads / "kanvel-Debug";
  std::error_code ec;
  files::createPrivateDirectories(parent, ec);
  if (ec) return DumpResult::failure({DebugDumpError::folderNotCreated, L10n::t("debug.dump.error.folder", parent.string() + ": " + ec.message())});
  const std::string base = folderName(now);
  // mkdir itself decides which name is free, so two dumps racing for one second never share a folder.
  for (int attempt = 1; attempt <= 100; ++attempt) {
    // The first try uses the plain name and later ones add "-2" up to "-100".
    const Path folder = parent / (attempt == 1 ? base : base + "-" + std::to_string(attempt));
    if (::mkdir(folder.c_str(), 0700) == 0) return DumpResult::success(folder);
    // Only a taken name is worth another try; any other error would meet the next name too, so it
    // is reported at once.
    if (errno != EEXIST) {
      return DumpResult::failure({DebugDumpError::folderNotCreated,
                                  L10n::t("debug.dump.error.folder", folder.string() + ": " + std::strerror(errno))});
    }
  }
  return DumpResult::failure({DebugDumpError::folderNotCreated, L10n::t("debug.dump.error.folder", (parent / base).string())});
}

nlohmann::json TrackingDebugDump::nativeDocument(const TrackingSnapshot& snapshot, const HandTrackingSnapshot& hands,
                                                 bool mirrored, const std::optional<std::string>& vrmPath,
                                                 time::WallTime savedAt) {
  // A missing image size counts as 1, so that handObject never divides by zero; "imageSize" below
  // still shows the original numbers.
  const float width = hands.imageWidth < 1 ? 1.0f : static_cast<float>(hands.imageWidth);
  const float height = hands.imageHeight < 1 ? 1.0f : static_cast<float>(hands.imageHeight);
  Json perHand = Json::array();
  Json finger = Json::array();
  for (const HandTrackingSnapshot::Hand& hand : hands.hands) {
    Json object = handObject(hand, width, height, mirrored);
    // Copies its parts out of the object, so it has to run before the object is moved into the
    // other list.
    finger.push_back(Json{{"fingers", object["fingers"]}, {"right", object["right"]}});
    perHand.push_back(std::move(object));
  }
  const Json shapes = blendshapes(snapshot, mirrored);
  Json document = Json::object();
  document["blendshapes"] = shapes;
  document["expressions"] = shapes;
  document["cameraFovYDegrees"] = number(snapshot.cameraFovYDegrees);
  document["cameraFx"] = number(snapshot.cameraFx);
  document["cameraFy"] = number(snapshot.cameraFy);
  addFaceRect(document, snapshot, mirrored);
  document["finger"] = finger;
  document["hand"] = Json{{"hands", perHand}, {"imageSize", Json::array({hands.imageWidth, hands.imageHeight})}};
  document["hands"] = perHand;
  document["head"] = headQuaternion(snapshot, mirrored);
  document["holding"] = snapshot.isHoldingLastFrame;
  document["savedAt"] = internetDateTime(savedAt);
  document["schema"] = kSchema;
  document["source"] = "native";
  // False while a lost face is merely held; "holding" above tells that case apart.
  document["tracked"] = snapshot.trackedFaceCount > 0;
  document["translation"] = translation(snapshot, mirrored);
  document["vrmPath"] = vrmPath ? Json(*vrmPath) : Json(nullptr);
  return document;
}

Result<Path, DebugDumpFailure> TrackingDebugDump::writeNativeDump(const TrackingSnapshot& snapshot,
                                                                  const HandTrackingSnapshot& hands, bool mirrored,
                                                                  const std::optional<std::string>& vrmPath,
                                                                  const Path& folder, time::WallTime savedAt) {
  return writeDocument(nativeDocument(snapshot, hands, mirrored, vrmPath, savedAt), folder);
}

// Takes the document by value because it is edited before writing: the image is taken out and a
// schema is filled in. Anything but an object is replaced by an empty one, so a dump is still
// written.
Result<Path, DebugDumpFailure> TrackingDebugDump::writeWebVRMDump(nlohmann::json dump, const Path& folder) {
  if (!dump.is_object()) dump = Json::object();
  if (auto png = dump.find("pngDataURL"); png != dump.end()) {
    // Copied first, because erasing the entry destroys the value the iterator points to.
    const Json value = *png;
    dump.erase(png);
    const std::string text = value.is_string() ? value.get<std::string>() : std::string();
    // The image data starts after the first comma of the data URL. A value that is no string or
    // has no comma gives no screenshot, but the JSON is still written.
    if (const auto comma = text.find(','); comma != std::string::npos) {
      // GLib's decoder skips characters outside the Base64 alphabet, as line breaks in a data URL need.
      gsize size = 0;
      guchar* bytes = g_base64_decode(text.c_str() + comma + 1, &size);
      // The string takes its own copy of the bytes, so GLib's buffer can be freed right after.
      const std::string data(reinterpret_cast<const char*>(bytes), size);
      g_free(bytes);
      if (!data.empty()) {
        files::FileResult written = files::writeAtomically(folder / "screenshot.png", data);
        // The image is written before the JSON, so a failure here leaves the folder without a
        // tracking.json from this call.
        if (!written.ok()) {
          return DumpResult::failure({DebugDumpError::writeFailed, L10n::t("debug.dump.error.write", written.message)});
        }
      }
    }
  }
  // A schema that is already a string is kept; a missing one or one of another type is replaced.
  if (auto schema = dump.find("schema"); schema == dump.end() || !schema->is_string()) dump["schema"] = kSchema;
  return writeDocument(dump, folder);
}

}  // namespace kanvel
