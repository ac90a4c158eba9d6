/*
 * Turns the loosely typed bodies of page messages into typed reports. The value readers accept a
 * null pointer and `field` returns one for a missing member or a body that is no object, so
 * lookups chain without checks in between, and each decoder then chooses a default or gives up.
 * The decoders share no state and can run in any order, but `decodeFrame` may empty the message it
 * is given.
 */
#include "stage/web/VRMRendererMessages.h"

#include "stage/VRMExpressionCapability.h"

#include <array>
#include <cmath>

namespace kanvel::renderer_messages {

std::optional<bool> boolValue(const nlohmann::json* value) {
  if (value == nullptr) return std::nullopt;
  if (value->is_boolean()) return value->get<bool>();
  if (value->is_number()) return value->get<double>() != 0.0;
  return std::nullopt;
}

std::optional<int64_t> intValue(const nlohmann::json* value) {
  if (value == nullptr) return std::nullopt;
  // Unsigned first: the library counts unsigned numbers as integers too, and reading one past
  // INT64_MAX as signed would wrap it negative.
  if (value->is_number_unsigned()) {
    const auto unsignedValue = value->get<uint64_t>();
    if (unsignedValue > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<int64_t>(unsignedValue);
  }
  if (value->is_number_integer()) return value->get<int64_t>();
  if (value->is_number_float()) {
    // Truncating first makes -2.7 read as -2, and NaN and infinities pass through to the test
    // below. The lower bound is a strict comparison because -2^63 itself fits.
    const double number = std::trunc(value->get<double>());
    // 2^63 is exactly representable; anything at or past it does not fit.
    if (!std::isfinite(number) || number >= 9223372036854775808.0 || number < -9223372036854775808.0) {
      return std::nullopt;
    }
    return static_cast<int64_t>(number);
  }
  return std::nullopt;
}

std::optional<std::string> textValue(const nlohmann::json* value) {
  if (value == nullptr || !value->is_string()) return std::nullopt;
  const auto& text = value->get_ref<const std::string&>();
  // An overlong text is refused rather than cut: 4096 bytes pass, 4097 read as absent.
  if (text.size() > kMaxTextLength) return std::nullopt;
  return text;
}

const nlohmann::json* field(const std::optional<nlohmann::json>& body, const char* name) {
  if (!body || !body->is_object()) return nullptr;
  const auto found = body->find(name);
  // The pointer leads into `body`, so it holds only while the body lives unchanged.
  return found == body->end() ? nullptr : &*found;
}

std::optional<std::vector<uint8_t>> decodeBase64Lenient(std::string_view text) {
  // Built at compile time: each byte's six-bit value, or -1 outside the alphabet. Lookups cast to
  // uint8_t because a negative char would index before the table.
  static constexpr auto kTable = [] {
    std::array<int8_t, 256> table{};
    table.fill(-1);
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i) table[static_cast<uint8_t>(alphabet[i])] = static_cast<int8_t>(i);
    return table;
  }();
  std::vector<uint8_t> bytes;
  bytes.reserve(text.size() / 4 * 3);
  uint32_t accumulator = 0;
  int bits = 0;
  for (const char character : text) {
    // Padding ends the decoding, and whatever follows it is ignored.
    if (character == '=') break;
    const int8_t sextet = kTable[static_cast<uint8_t>(character)];
    if (sextet < 0) continue;
    // Bits shifted off the top were already written out, as at most 12 are pending at once. For
    // "TW" the values 19 and 22 make 12 bits; the upper eight give 0x4D and four stay pending, to
    // be dropped if the text ends there.
    accumulator = (accumulator << 6) | static_cast<uint32_t>(sextet);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes.push_back(static_cast<uint8_t>((accumulator >> bits) & 0xFF));
    }
  }
  if (bytes.empty()) return std::nullopt;
  return bytes;
}

VRMReadyReport decodeReady(const std::optional<nlohmann::json>& body) {
  VRMReadyReport report;
  if (!body || !body->is_object()) return report;
  report.ready = boolValue(field(body, "ready")).value_or(true);
  report.cancelled = boolValue(field(body, "cancelled")).value_or(false);
  report.path = textValue(field(body, "path")).value_or("");
  report.error = textValue(field(body, "error")).value_or("");
  report.load = intValue(field(body, "load"));
  if (const auto* names = field(body, "expressions"); names != nullptr && names->is_array()) {
    for (const auto& name : *names) {
      // The cap counts names kept, so entries that are not text or are too long use up no place.
      if (report.expressions.size() == kMaxExpressions) break;
      if (auto text = textValue(&name)) report.expressions.push_back(std::move(*text));
    }
  }
  const auto reported = boolValue(field(body, "perfectSyncSupported"));
  // The page's own answer wins even when it is false; the names decide only when it gave none.
  report.perfectSyncSupported = reported ? *reported : VRMExpressionCapability::detectPerfectSync(report.expressions);
  return report;
}

std::optional<VRMConsentRequest> decodeConsent(const std::optional<nlohmann::json>& body,
                                               const std::string& currentModelPath) {
  if (!body || !body->is_object()) return std::nullopt;
  VRMConsentRequest request;
  // An empty text still counts as a path, so the fallback serves only a missing, overlong or
  // non-text one.
  request.path = textValue(field(body, "path")).value_or(currentModelPath);
  if (const auto* meta = field(body, "meta"); meta != nullptr && meta->is_object()) {
    request.meta = VRMModelMeta::fromJSObject(*meta);
  }
  return request;
}

std::optional<double> decodeStats(const std::optional<nlohmann::json>& body) {
  const auto* fps = field(body, "fps");
  if (fps == nullptr || !fps->is_number()) return std::nullopt;
  return fps->get<double>();
}

std::optional<VRMArmsReport> decodeArms(const std::optional<nlohmann::json>& body) {
  const auto* arms = field(body, "arms");
  if (arms == nullptr || !arms->is_object()) return std::nullopt;
  // The const `operator[]` requires the key to exist, hence the `contains` test. A side that is
  // missing or unreadable counts as false.
  auto side = [arms](const char* name) { return boolValue(arms->contains(name) ? &(*arms)[name] : nullptr).value_or(false); };
  return VRMArmsReport{side("left"), side("right")};
}

namespace {

std::optional<std::vector<uint8_t>> byteList(const nlohmann::json* value) {
  if (value == nullptr || !value->is_array()) return std::nullopt;
  std::vector<uint8_t> bytes;
  bytes.reserve(value->size());
  for (const auto& element : *value) {
    const auto byte = intValue(&element);
    // One bad element refuses the whole list, since leaving it out would shift every byte after
    // it.
    if (!byte || *byte < 0 || *byte > 255) return std::nullopt;
    bytes.push_back(static_cast<uint8_t>(*byte));
  }
  return bytes;
}

}  // namespace

std::optional<VRMFrameMessage> decodeFrame(RendererMessage&& message) {
  const auto& body = message.body;
  if (!body || !body->is_object()) return std::nullopt;
  VRMFrameMessage frame;
  frame.width = intValue(field(body, "width")).value_or(1920);
  frame.height = intValue(field(body, "height")).value_or(1080);
  const auto* topDown = field(body, "topDown");
  // Only a boolean true turns the flip off; a 1, which `boolValue` would accept, does not.
  frame.flipVertical = !(topDown != nullptr && topDown->is_boolean() && topDown->get<bool>());
  if (const auto* jpeg = field(body, "jpeg"); jpeg != nullptr && jpeg->is_string()) {
    const auto& text = jpeg->get_ref<const std::string&>();
    // A text that is too long or decodes to nothing does not refuse the message: the raw pixels
    // below are tried next.
    if (text.size() <= kMaxJPEGText) {
      if (auto bytes = decodeBase64Lenient(text)) {
        frame.kind = VRMFrameMessage::Kind::jpeg;
        frame.bytes = std::move(*bytes);
        return frame;
      }
    }
  }
  frame.kind = VRMFrameMessage::Kind::rgba;
  // Typed array bytes take precedence over a list in the body. The move leaves the optional set
  // but its vector emptied, so the same message must not be decoded twice.
  if (message.rgbaBytes) {
    frame.bytes = std::move(*message.rgbaBytes);
    return frame;
  }
  if (auto bytes = byteList(field(body, "rgba"))) {
    frame.bytes = std::move(*bytes);
    return frame;
  }
  return std::nullopt;
}

}  // namespace kanvel::renderer_messages
