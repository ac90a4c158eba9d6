#include "outputs/vts/VTSInjectionEncoder.h"

#include "platform/text/JSONText.h"

#include <charconv>
#include <cmath>

namespace kanvel::vts {

const std::string& VTSInjectionEncoder::encode(std::string_view requestID, std::span<const ParameterValue> values,
                                               bool faceFound) {
  if (!sameIDs(values)) preparePlan(values);
  text_.clear();
  text_ += R"({"apiName":"VTubeStudioPublicAPI","apiVersion":"1.0","requestID":")";
  json_text::appendEscaped(text_, requestID);
  text_ += R"(","messageType":"InjectParameterDataRequest","data":{"faceFound":)";
  text_ += faceFound ? "true" : "false";
  text_ += R"(,"mode":"set","parameterValues":[)";
  bool first = true;
  size_t begin = 0;
  for (size_t i = 0; i < values.size(); ++i) {
    const size_t end = fragmentEnds_[i];
    const std::string_view fragment(fragments_.data() + begin, end - begin);
    begin = end;
    // A value that is not finite has no JSON form.
    if (!std::isfinite(values[i].value)) continue;
    if (!first) text_ += ',';
    first = false;
    text_ += fragment;
    char buffer[32];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, values[i].value);
    text_.append(buffer, written.ptr);
    text_ += '}';
  }
  text_ += "]}}";
  return text_;
}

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
}

}  // namespace kanvel::vts
