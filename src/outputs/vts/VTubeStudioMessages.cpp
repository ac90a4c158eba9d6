/*
 * Translates between the plugin API's JSON and the client's own types, keeping nothing from one
 * call to the next. On the way out, a data builder's object is wrapped by `envelope` and turned
 * into text by `encode`; injections go through their own encoder instead. On the way in,
 * `decodeBinary` checks the bytes and hands them to `decodeText`, whose reply then goes to the
 * reader for its message type. The readers look fields up through `member`, so an absent field
 * reads as null and ends as a default, a skipped entry or a failure.
 */
#include "outputs/vts/VTubeStudioMessages.h"

#include "outputs/vts/VTSInjectionEncoder.h"

#include "platform/text/BoundedJSON.h"
#include "platform/text/JSONText.h"

#include "settings/L10n.h"

#include <glib.h>

#include <cmath>

namespace kanvel::vts {

std::string VTSError::localizedDescription() const {
  switch (kind) {
    case Kind::api:
    case Kind::transport:
    case Kind::protocol:
      return message;
    case Kind::notConnected:
      return L10n::t("vts.error.not_connected");
    case Kind::encode:
      return L10n::t("vts.error.encode");
    case Kind::timeout:
      return L10n::t("vts.error.timeout");
  }
  // Reached only by a kind that no case names; whatever text the error carries is better than
  // none.
  return message;
}

namespace messages {
namespace {

using nlohmann::json;

// Absent keys and non-objects both give one shared null, so lookups can be chained without checks
// between them. The result is a reference into `object`, so it must not outlive it; passing a
// temporary would leave it dangling.
const json& member(const json& object, std::string_view key) {
  static const json missing;
  if (!object.is_object()) return missing;
  auto found = object.find(key);
  return found == object.end() ? missing : *found;
}

std::string stringMember(const json& object, std::string_view key) {
  const json& value = member(object, key);
  return value.is_string() ? value.get<std::string>() : std::string();
}

// Unlike `stringMember`, keeps a missing or non-text field apart from one that holds "".
std::optional<std::string> optionalString(const json& object, std::string_view key) {
  const json& value = member(object, key);
  if (!value.is_string()) return std::nullopt;
  return value.get<std::string>();
}

std::optional<int64_t> integerValue(const json& value) {
  if (value.is_number_integer()) return value.get<int64_t>();
  if (value.is_number_float()) {
    double d = value.get<double>();
    // Takes a whole number written as a float: 50.0 gives 50, 50.5 gives none. The bound stays
    // just under 2^53 (about 9.007e15), up to which a double holds every integer exactly, and
    // keeps the cast within range.
    if (std::isfinite(d) && std::floor(d) == d && std::fabs(d) < 9.0e15) return static_cast<int64_t>(d);
  }
  return std::nullopt;
}

}  // namespace

std::string requestID(uint64_t number) { return "oculet-" + std::to_string(number); }

json envelope(std::string_view id, std::string_view messageType, json data) {
  // A null or otherwise ill-typed argument is sent as {}, so the request's "data" is an object in
  // every case.
  if (!data.is_object()) data = json::object();
  return json{{"apiName", kAPIName},
              {"apiVersion", kAPIVersion},
              {"requestID", id},
              {"messageType", messageType},
              {"data", std::move(data)}};
}

Result<std::string, VTSError> encode(const json& envelope) {
  try {
    // `dump` throws on text that is not UTF-8; the catch turns that into a result, so callers need
    // no handler.
    return Result<std::string, VTSError>::success(envelope.dump());
  } catch (const json::exception&) {
    return Result<std::string, VTSError>::failure(VTSError::encode());
  }
}

std::string encodeInjection(std::string_view id, std::span<const ParameterValue> values, bool faceFound) {
  VTSInjectionEncoder encoder;
  return encoder.encode(id, values, faceFound);
}

namespace {

using Decoded = Result<IncomingMessage, UnreadableFrame>;

// Whether unparsable text is JSON that breaks off: the parser runs out of input before it finds
// anything wrong.
bool endsBeforeItsValue(std::string_view text) {
  // Blank text also makes the parser run out of input, so without this test it would be reported
  // as cut short.
  if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) return false;  // nothing began
  try {
    const json parsed = json::parse(text.begin(), text.end());
  } catch (const json::parse_error& error) {
    // `byte` counts from 1, and running out of input is reported one past the last character.
    // `{"a":` has 5 characters and fails at byte 6, so it is cut short; `{"a":x}` has 7 and also
    // fails at 6, so it is simply wrong.
    return error.byte > text.size();
  }
  return false;
}

UnreadableFrame whyUnparsable(std::string_view text) {
  // Depth is tested first because the parse in `endsBeforeItsValue` is given no depth bound. Text
  // that is both too deep and broken off is therefore reported as too deep.
  if (json_text::nestingDepth(text) > json_text::kMaxJSONDepth) return UnreadableFrame::nestedTooDeep;
  return endsBeforeItsValue(text) ? UnreadableFrame::cutShort : UnreadableFrame::notJSON;
}

}  // namespace

std::string describeUnreadable(UnreadableFrame problem) {
  switch (problem) {
    case UnreadableFrame::binaryNotText: return L10n::t("vts.frame.binary_not_text");
    case UnreadableFrame::notJSON: return L10n::t("vts.frame.not_json");
    case UnreadableFrame::cutShort: return L10n::t("vts.frame.cut_short");
    case UnreadableFrame::nestedTooDeep: return L10n::t("vts.frame.nested_too_deep");
    case UnreadableFrame::notAnObject: return L10n::t("vts.frame.not_an_object");
  }
  return L10n::t("vts.frame.not_json");
}

std::string_view unreadableName(UnreadableFrame problem) {
  switch (problem) {
    case UnreadableFrame::binaryNotText: return "a binary frame that is not UTF-8 text";
    case UnreadableFrame::notJSON: return "text that is not JSON";
    case UnreadableFrame::cutShort: return "JSON text that stops before its end";
    case UnreadableFrame::nestedTooDeep: return "JSON nested beyond the bound";
    case UnreadableFrame::notAnObject: return "JSON that is not an object";
  }
  return "an unreadable frame";
}

Decoded decodeText(std::string_view text) {
  // Any host can send frames; one nested past the bound would overflow the stack when its data is copied.
  json_text::BoundedParse parsed = json_text::parseBounded(text);
  // The reason is worked out only after a failure, so a readable frame is parsed just once.
  if (!parsed.value) return Decoded::failure(whyUnparsable(text));
  if (!parsed.value->is_object()) return Decoded::failure(UnreadableFrame::notAnObject);
  const json& object = *parsed.value;

  IncomingMessage message;
  message.requestID = stringMember(object, "requestID");
  message.response.messageType = stringMember(object, "messageType");
  const json& data = member(object, "data");
  if (data.is_object()) {
    message.response.data = data;
  } else {
    // An absent "data" leaves the flag false, while "data": null sets it; in both cases the reply
    // keeps its default {}.
    message.response.dataIllTyped = object.contains("data");
  }
  if (message.response.messageType == "APIError") {
    // An API error still decodes successfully, as it answers a request like any other reply.
    // Without a text "message" the type name stands in, so `errorMessage` is set for each of them.
    message.response.errorMessage = optionalString(message.response.data, "message").value_or("APIError");
    message.response.errorID = integerValue(member(message.response.data, "errorID"));
  }
  return Decoded::success(std::move(message));
}

Decoded decodeBinary(std::span<const uint8_t> bytes) {
  const char* text = reinterpret_cast<const char*>(bytes.data());
  // GLib's length-taking check also rejects a nul byte, so a frame containing one counts as
  // binary.
  if (!g_utf8_validate_len(text, bytes.size(), nullptr)) return Decoded::failure(UnreadableFrame::binaryNotText);
  return decodeText(std::string_view(text, bytes.size()));
}

std::optional<float> floatValue(const json& value) {
  if (value.is_number()) return static_cast<float>(value.get<double>());
  return std::nullopt;
}

std::optional<float> floatValue(const json& object, std::string_view key) { return floatValue(member(object, key)); }

json tokenRequestData() { return json{{"pluginName", kPluginName}, {"pluginDeveloper", kPluginDeveloper}}; }

json authenticationRequestData(std::string_view token) {
  return json{{"pluginName", kPluginName}, {"pluginDeveloper", kPluginDeveloper}, {"authenticationToken", token}};
}

json parameterCreationData(std::string_view name, float min, float max) {
  return json{{"parameterName", name},
              {"explanation", kCustomParameterExplanation},
              {"min", min},
              {"max", max},
              {"defaultValue", 0}};
}

json parameterDeletionData(std::string_view name) { return json{{"parameterName", name}}; }

// The details include each expression's parameters, which `readExpressionParameterNames` collects.
json expressionStateData() { return json{{"details", true}}; }

Result<std::string, VTSError> readTokenReply(const APIResponse& reply) {
  using Read = Result<std::string, VTSError>;
  // Told apart from a refusal: the user did not say no, the peer answered in a form VTube Studio
  // never uses, and the next try may well meet a working VTube Studio.
  if (reply.messageType != "AuthenticationTokenResponse") {
    return Read::failure(VTSError::protocol(L10n::t("vts.error.token_reply_type", reply.messageType)));
  }
  if (reply.dataIllTyped) return Read::failure(VTSError::protocol(L10n::t("vts.error.token_reply_data")));
  const json& token = member(reply.data, "authenticationToken");
  // A missing or null token passes this test, as does "", and all three end in the `api` failure
  // below. A token such as 5 is malformed and stops here.
  if (!token.is_null() && !token.is_string()) {
    return Read::failure(VTSError::protocol(L10n::t("vts.error.token_reply_token")));
  }
  if (token.is_string() && !token.get_ref<const std::string&>().empty()) return Read::success(token.get<std::string>());
  return Read::failure(VTSError::api(reply.errorMessage.value_or("token denied"), reply.errorID));
}

bool readAuthenticationReply(const APIResponse& reply) {
  if (reply.messageType != "AuthenticationResponse") return false;
  const json& authenticated = member(reply.data, "authenticated");
  // The type is tested first because `get<bool>` throws on anything else; 1 or "true" thus counts
  // as not accepted.
  return authenticated.is_boolean() && authenticated.get<bool>();
}

InputParameterList readInputParameterList(const APIResponse& reply) {
  InputParameterList list;
  // Shared walk over both lists: an entry without a text name is skipped, and a list that is not
  // an array adds nothing.
  auto names = [&reply](std::string_view key, auto&& add) {
    const json& entries = member(reply.data, key);
    if (!entries.is_array()) return;
    for (const json& entry : entries) {
      const json& name = member(entry, "name");
      if (name.is_string()) add(name.get<std::string>(), entry);
    }
  };
  names("customParameters", [&list](std::string name, const json& entry) {
    // The name serves as the key before the next line moves it away, so these two lines must keep
    // their order. If a name comes twice, the later maximum wins and `customNames` holds it twice.
    list.customMaxima[name] = floatValue(entry, "max").value_or(1.0f);
    list.customNames.push_back(std::move(name));
  });
  names("defaultParameters", [&list](std::string name, const json& entry) {
    const std::optional<float> min = floatValue(entry, "min");
    const std::optional<float> max = floatValue(entry, "max");
    // A range needs width: 0 to 0 is dropped, 0 to 1 kept. The name is listed either way, so a
    // reader of `defaultRanges` must expect names without an entry.
    if (min && max && std::isfinite(*min) && std::isfinite(*max) && *min < *max) {
      list.defaultRanges[name] = InputRange{*min, *max};
    }
    list.defaultNames.push_back(std::move(name));
  });
  return list;
}

Live2DModelReading readLive2DParameterList(const APIResponse& reply) {
  Live2DModelReading model;
  const json& loaded = member(reply.data, "modelLoaded");
  // With no model loaded the reading stays empty, even if the reply still carries an id or
  // parameters.
  if (!loaded.is_boolean() || !loaded.get<bool>()) return model;
  model.modelID = stringMember(reply.data, "modelID");
  model.modelName = stringMember(reply.data, "modelName");
  const json& entries = member(reply.data, "parameters");
  if (!entries.is_array()) return model;
  for (const json& entry : entries) {
    const json& name = member(entry, "name");
    if (!name.is_string()) continue;
    // Each missing or non-numeric field gets its own default, so a bare name reads as value 0 in
    // the range 0 to 1. Unlike the default input ranges, min and max are not compared here.
    model.parameters.push_back({name.get<std::string>(), floatValue(entry, "value").value_or(0.0f),
                                floatValue(entry, "min").value_or(0.0f), floatValue(entry, "max").value_or(1.0f),
                                floatValue(entry, "defaultValue").value_or(0.0f)});
  }
  return model;
}

std::set<std::string> readExpressionParameterNames(const APIResponse& reply) {
  std::set<std::string> names;
  const json& expressions = member(reply.data, "expressions");
  if (!expressions.is_array()) return names;
  for (const json& expression : expressions) {
    const json& parameters = member(expression, "parameters");
    if (!parameters.is_array()) continue;
    for (const json& parameter : parameters) {
      const json& name = member(parameter, "name");
      // The set merges repeats: a parameter used by two expressions appears once, and the result
      // is in name order rather than reply order.
      if (name.is_string()) names.insert(name.get<std::string>());
    }
  }
  return names;
}

}  // namespace messages
}  // namespace kanvel::vts
