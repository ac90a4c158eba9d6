/*
 * Builds the JSON text of a parameter injection request by copying prepared pieces into a flat
 * buffer. encode first compares the ids with those of the previous call and rebuilds the plan
 * through preparePlan only when they differ. After that a tick costs just the request id, the flag
 * and the numbers. The pieces are copied without bounds checks, so the size worked out at the
 * start of encode has to cover the worst case.
 */
#include "outputs/vts/VTSInjectionEncoder.h"

#include "outputs/vts/ShortestFloat.h"
#include "platform/text/JSONText.h"

#include <cmath>
#include <cstring>

namespace kanvel::vts {

namespace {

constexpr std::string_view kHead = R"({"apiName":"VTubeStudioPublicAPI","apiVersion":"1.0","requestID":")";
constexpr std::string_view kFaceFound = R"(","messageType":"InjectParameterDataRequest","data":{"faceFound":)";
constexpr std::string_view kValues = R"(,"mode":"set","parameterValues":[)";
constexpr std::string_view kTail = "]}}";
constexpr size_t kLongestValue = 32;  // room writeShortestFloat asks for

char* put(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

}  // namespace

// Written into a buffer of the longest possible text, then copied once: appending piece by piece
// checked the capacity a few hundred times a request.
const std::string& VTSInjectionEncoder::encode(std::string_view requestID, std::span<const ParameterValue> values,
                                               bool faceFound) {
  if (!sameIDs(values)) preparePlan(values);
  escapedRequestID_.clear();
  json_text::appendEscaped(escapedRequestID_, requestID);
  // The 5 is the length of "false", the longer of the two flag texts, and the 2 added per value
  // covers the separating comma and the closing brace.
  const size_t longest = kHead.size() + escapedRequestID_.size() + kFaceFound.size() + 5 + kValues.size() +
                         fragments_.size() + values.size() * (kLongestValue + 2) + kTail.size();
  if (buffer_.size() < longest) buffer_.resize(longest);
  char* out = put(buffer_.data(), kHead);
  out = put(out, escapedRequestID_);
  out = put(out, kFaceFound);
  out = put(out, faceFound ? std::string_view("true") : std::string_view("false"));
  out = put(out, kValues);
  bool first = true;
  // Each fragment runs from the previous end to its own. The ids "A" and "B" give 18 characters
  // each, so the ends are 18 and 36. The start moves on before the finite check, because a skipped
  // value must still use up its fragment.
  size_t begin = 0;
  for (size_t i = 0; i < values.size(); ++i) {
    const size_t end = fragmentEnds_[i];
    const std::string_view fragment(fragments_.data() + begin, end - begin);
    begin = end;
    // A value that is not finite has no JSON form.
    if (!std::isfinite(values[i].value)) continue;
    if (!first) *out++ = ',';
    first = false;
    out = put(out, fragment);
    out = writeShortestFloat(out, values[i].value);
    *out++ = '}';
  }
  out = put(out, kTail);
  text_.assign(buffer_.data(), static_cast<size_t>(out - buffer_.data()));
  return text_;
}

// Order counts as well as content, since fragments are matched to values by position.
bool VTSInjectionEncoder::sameIDs(std::span<const ParameterValue> values) const {
  if (values.size() != ids_.size()) return false;
  for (size_t i = 0; i < values.size(); ++i) {
    if (values[i].id != ids_[i]) return false;
  }
  return true;
}

void VTSInjectionEncoder::preparePlan(std::span<const ParameterValue> values) {
  ids_.clear();
  fragments_.clear();
  fragmentEnds_.clear();
  for (const ParameterValue& parameter : values) {
    ids_.push_back(parameter.id);
    fragments_ += R"({"id":")";
    json_text::appendEscaped(fragments_, parameter.id);
    fragments_ += R"(","value":)";
    fragmentEnds_.push_back(fragments_.size());
  }
  text_.reserve(200 + fragments_.size() + values.size() * 16);
  buffer_.clear();
}

}  // namespace kanvel::vts
