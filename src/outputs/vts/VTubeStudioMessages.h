#pragma once

#include "outputs/vts/VTSError.h"
#include "platform/result/Result.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The part of VTube Studio's plugin API that the client speaks: the request envelope, the reading of
// incoming frames and the data of each message type. Pure functions over JSON; no socket here.
namespace kanvel::vts {

inline constexpr std::string_view kAPIName = "VTubeStudioPublicAPI";
inline constexpr std::string_view kAPIVersion = "1.0";
inline constexpr std::string_view kPluginName = "kanvel";
inline constexpr std::string_view kPluginDeveloper = "corvane";
inline constexpr std::string_view kCustomParameterExplanation = "kanvel ARKit / iFacialMocap bridge";

// A reply as the client reads it. "data" is always an object (absent or ill-typed reads as {}).
struct APIResponse {
  std::string messageType;
  nlohmann::json data = nlohmann::json::object();
  std::optional<std::string> errorMessage;  // only for "APIError"
  std::optional<int64_t> errorID;           // only for "APIError" with a numeric "errorID"
  // "data" was there but not an object: a reply whose data matters reads that as malformed.
  bool dataIllTyped = false;

  bool operator==(const APIResponse&) const = default;
};

// A decoded incoming frame: the reply and the id it answers ("" when it has none).
struct IncomingMessage {
  std::string requestID;
  APIResponse response;
};

// Why an incoming frame is no message at all.
enum class UnreadableFrame {
  binaryNotText,  // a binary frame whose bytes are not UTF-8 text
  notJSON,        // text that is not JSON
  cutShort,       // JSON text that stops before its value ends
  nestedTooDeep,  // JSON nested beyond the bound that keeps its copies off the end of the stack
  notAnObject,    // JSON, but not an object
};

namespace messages {
// The problem in the user's words, as the status names what the peer sent.
std::string describeUnreadable(UnreadableFrame problem);
// The problem in English, for the log.
std::string_view unreadableName(UnreadableFrame problem);
}  // namespace messages

// One input-parameter value of an injection.
struct ParameterValue {
  std::string id;
  float value = 0;
  bool operator==(const ParameterValue&) const = default;
};

namespace messages {

// "oculet-" and the request number in decimal.
std::string requestID(uint64_t number);

// The envelope of one request; `data` must be an object.
nlohmann::json envelope(std::string_view requestID, std::string_view messageType, nlohmann::json data);

// The envelope as compact JSON text, or `encode` when the data holds text that is not UTF-8.
Result<std::string, VTSError> encode(const nlohmann::json& envelope);

// The injection request written straight to text: it is built up to 60 times a second. Values are
// written in the shortest form that reads back as the same 32-bit float; a value that is not finite
// has no JSON form and is left out. The client keeps a VTSInjectionEncoder instead, which gives the
// same text without escaping the same ids again every tick.
std::string encodeInjection(std::string_view requestID, std::span<const ParameterValue> values, bool faceFound);

// Reading of incoming frames: the message, or why the frame is none.
Result<IncomingMessage, UnreadableFrame> decodeText(std::string_view text);
Result<IncomingMessage, UnreadableFrame> decodeBinary(std::span<const uint8_t> bytes);

// A reply number: any JSON number, narrowed to 32 bits; anything else is missing.
std::optional<float> floatValue(const nlohmann::json& value);
std::optional<float> floatValue(const nlohmann::json& object, std::string_view key);

// Request data.
nlohmann::json tokenRequestData();
nlohmann::json authenticationRequestData(std::string_view token);
nlohmann::json parameterCreationData(std::string_view name, float min, float max);
nlohmann::json parameterDeletionData(std::string_view name);
nlohmann::json expressionStateData();

// Reply reading.
// The token, or the failure: VTube Studio's message, or "token denied" when the reply has none. A
// reply of another type, data that is not an object or a token that is not text is no refusal but
// a malformed answer (`VTSError::protocol`).
Result<std::string, VTSError> readTokenReply(const APIResponse& reply);
// Accepted only for an "AuthenticationResponse" whose "authenticated" is the boolean true.
bool readAuthenticationReply(const APIResponse& reply);

// An input parameter's range as VTube Studio declares it.
struct InputRange {
  float min = 0;
  float max = 1;
  bool operator==(const InputRange&) const = default;
};

struct InputParameterList {
  std::vector<std::string> defaultNames;
  std::vector<std::string> customNames;
  std::unordered_map<std::string, float> customMaxima;  // 1 when "max" is missing
  // The default parameters whose "min" and "max" are both finite numbers with min below max.
  std::unordered_map<std::string, InputRange> defaultRanges;
};
InputParameterList readInputParameterList(const APIResponse& reply);

struct Live2DParameterReading {
  std::string name;
  float value = 0;
  float min = 0;
  float max = 1;
  float defaultValue = 0;
  bool operator==(const Live2DParameterReading&) const = default;
};
struct Live2DModelReading {
  std::string modelID;
  std::string modelName;
  std::vector<Live2DParameterReading> parameters;
};
// Empty unless "modelLoaded" is the boolean true.
Live2DModelReading readLive2DParameterList(const APIResponse& reply);

// Every parameter name used by the model's expressions.
std::set<std::string> readExpressionParameterNames(const APIResponse& reply);

}  // namespace messages
}  // namespace kanvel::vts
