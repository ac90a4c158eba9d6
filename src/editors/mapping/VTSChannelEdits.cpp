/*
 * Works out the channel that results from each edit, plus the values the output needle and
 * smoothing controls show. The edits change a copy and return it, leaving the caller's channel as
 * it was; sending the result on is up to the caller.
 */
#include "editors/mapping/VTSChannelEdits.h"

#include "outputs/vts/VTSRecommendedMappingBuilder.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace kanvel::VTSChannelEdits {
namespace {

// The pointer leads into `parameters` and holds only while that vector is unchanged; null means no
// parameter has this name.
const vts::VTSLive2DParameter* find(const Parameters& parameters, const std::string& name) {
  auto found = std::find_if(parameters.begin(), parameters.end(), [&](const auto& p) { return p.name == name; });
  return found == parameters.end() ? nullptr : &*found;
}

void setOutputRange(MappingChannel& c, float lo, float hi) {
  c.outClampMin = c.outMapMin = lo;
  c.outClampMax = c.outMapMax = hi;
}

}  // namespace

MappingChannel picked(const MappingChannel& channel, const std::string& name, const Parameters& parameters) {
  MappingChannel c = channel;
  if (name.empty()) {
    c.live2DParamID.reset();
    c.confidence = MappingConfidence::unmatched;
    return c;
  }
  c.live2DParamID = name;
  if (c.confidence == MappingConfidence::unmatched) c.confidence = MappingConfidence::fuzzy;
  // Compares with the original channel, because c already carries the new name. Picking the
  // current binding again thus keeps a hand-set output range. A name not in `parameters` also
  // keeps the old range, as there is none to take.
  if (channel.live2DParamID == name) return c;
  if (const vts::VTSLive2DParameter* p = find(parameters, name)) {
    setOutputRange(c, p->min, p->max);
    c.outMapEnabled = true;
  }
  return c;
}

MappingChannel rangeEnd(const MappingChannel& channel, MappingRangeField field, float value) {
  MappingChannel c = withRangeEnd(channel, field, value);
  c.outMapEnabled = true;
  // Both clamp ends are copied whichever field was edited, so an earlier difference between clamp
  // and map ends here too.
  c.outClampMin = c.outMapMin;
  c.outClampMax = c.outMapMax;
  return c;
}

MappingChannel filledInDefault(const MappingChannel& channel) {
  MappingChannel c = channel;
  const auto range = vts::VTSRecommendedMappingBuilder::defaultInRange(c.id);
  c.inClampMin = range.min;
  c.inClampMax = range.max;
  c.outMapEnabled = true;
  return c;
}

MappingChannel pasted(const MappingChannel& channel, const vts::MappingRangeClipboard& record) {
  return record.pastedOnto(channel);
}

MappingChannel reset(const MappingChannel& channel, const Parameters& parameters) {
  MappingChannel c = channel;
  const auto in = vts::VTSRecommendedMappingBuilder::defaultInRange(c.id);
  // An unbound channel, or one bound to a parameter not in the list, gets the default input range
  // as its output range too.
  float outLo = in.min, outHi = in.max;
  if (c.live2DParamID) {
    if (const vts::VTSLive2DParameter* p = find(parameters, *c.live2DParamID)) {
      outLo = p->min;
      outHi = p->max;
    }
  }
  c.enabled = true;
  c.inClampEnabled = false;
  c.outMapEnabled = true;
  c.outClampEnabled = false;
  c.inClampMin = in.min;
  c.inClampMax = in.max;
  setOutputRange(c, outLo, outHi);
  // Assigned rather than only set, so a reset also clears an inversion on other channels. The
  // binding and its confidence are left as they are.
  c.inverted = c.id == "FacePositionY";
  c.smoothingStrength = 0.2f;
  return c;
}

float mappedOutput(const MappingChannel& channel, float raw) {
  if (!channel.enabled) return raw;
  MappingChannel mapped = channel;
  mapped.outMapEnabled = true;
  return mapped.evaluate(raw);
}

float smoothingStep(double sliderValue) {
  // Written as a negation so that NaN, which fails the comparison, also gives 0.
  if (!(sliderValue > 0)) return 0;
  if (sliderValue >= 1) return 1;
  // For 0.37, 0.37 * 20 = 7.4 rounds to 7, and 7 / 20 gives 0.35.
  return static_cast<float>(std::round(sliderValue * 20) / 20);
}

std::string smoothingPercent(float smoothing) {
  std::array<char, 32> buffer{};
  // 0.35f is slightly below 0.35, so the product is about 34.9999994; printing with no decimals
  // rounds it to "35" where a cast to int would give 34.
  auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(),
                                    static_cast<double>(smoothing) * 100, std::chars_format::fixed, 0);
  if (error != std::errc()) return "0";
  return std::string(buffer.data(), end);
}

}  // namespace kanvel::VTSChannelEdits
