#pragma once

#include "stage/VRMModelMeta.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kanvel {

// One script message of the avatar page as the web view hands it over: its name, its body as JSON
// (none when the page posted nothing JSON can carry), and the bytes of an "rgba" typed array, which
// are taken out of the body before it is turned into JSON.
struct RendererMessage {
  std::string name;
  std::optional<nlohmann::json> body;
  std::optional<std::vector<uint8_t>> rgbaBytes;
};

// "vrmReady": the page loaded a model, failed to, or the user declined its terms.
struct VRMReadyReport {
  bool ready = true;
  bool cancelled = false;
  std::string path;
  std::string error;  // why the page could not load the model (its loader's message), when not ready
  // Which of the page's loads this reports: the page counts the loads it was asked for, from 1.
  std::optional<int64_t> load;
  std::vector<std::string> expressions;
  bool perfectSyncSupported = false;

  bool operator==(const VRMReadyReport&) const = default;
};

// "vrmMetaNeedConsent": the page holds a model back until its usage terms are answered.
struct VRMConsentRequest {
  std::string path;
  std::optional<VRMModelMeta> meta;

  bool operator==(const VRMConsentRequest&) const = default;
};

// "vrmStats" may also say which of the avatar's arms follow the tracking at the moment.
struct VRMArmsReport {
  bool left = false;
  bool right = false;

  bool operator==(const VRMArmsReport&) const = default;
};

// "vrmFrame": one rendered frame, either JPEG bytes or raw RGBA with its size.
struct VRMFrameMessage {
  enum class Kind { jpeg, rgba };
  Kind kind = Kind::rgba;
  std::vector<uint8_t> bytes;
  int64_t width = 1920;
  int64_t height = 1080;
  bool flipVertical = true;

  bool operator==(const VRMFrameMessage&) const = default;
};

// Strict readers of the page's message bodies: a field of the wrong type reads as absent, and texts
// and lists are bounded, since the page runs a model file from the user and anything it parses.
namespace renderer_messages {

inline constexpr std::size_t kMaxExpressions = 1024;
inline constexpr std::size_t kMaxTextLength = 4096;
// Base64 of a 16384 × 16384 JPEG at worst; anything longer is dropped.
inline constexpr std::size_t kMaxJPEGText = std::size_t(512) * 1024 * 1024;

// A boolean, or a number (non-zero is true); none otherwise.
std::optional<bool> boolValue(const nlohmann::json* value);
// An integer, or a finite floating number truncated toward zero that fits in 64 bits; none otherwise.
std::optional<int64_t> intValue(const nlohmann::json* value);
// A bounded text; none for anything else.
std::optional<std::string> textValue(const nlohmann::json* value);
const nlohmann::json* field(const std::optional<nlohmann::json>& body, const char* name);

// Base64 with unknown characters skipped; none when nothing decodes.
std::optional<std::vector<uint8_t>> decodeBase64Lenient(std::string_view text);

// Any body reads: a body that is not an object is a ready model with no expressions.
VRMReadyReport decodeReady(const std::optional<nlohmann::json>& body);
// None when the body is not an object. The path falls back to `currentModelPath`.
std::optional<VRMConsentRequest> decodeConsent(const std::optional<nlohmann::json>& body,
                                               const std::string& currentModelPath);
// The reported frames per second; none when the body carries no number.
std::optional<double> decodeStats(const std::optional<nlohmann::json>& body);
// None when the body has no "arms" object.
std::optional<VRMArmsReport> decodeArms(const std::optional<nlohmann::json>& body);
// None when the message carries neither decodable "jpeg" nor "rgba" bytes. The message's typed
// array bytes move into the frame: a 1080p frame is 8 MB, 30 times a second.
std::optional<VRMFrameMessage> decodeFrame(RendererMessage&& message);

}  // namespace renderer_messages
}  // namespace kanvel
