/*
 * Builds, edits and normalizes expression mapping profiles and converts them to and from JSON. New
 * channels get default ranges chosen by their id, and normalization forces the dependent fields of
 * a channel into one agreed form, so equal mappings compare equal. The writer and reader share a
 * strict UTC date format with whole seconds, which the formatter keeps within the years the parser
 * accepts. Decoding stops at the first bad key and returns its name with the error instead of a
 * partial profile. Times are passed in by the caller; no function here reads a clock.
 */
#include "pipeline/ExpressionMappingProfile.h"

#include "platform/time/Time.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>
#include <nlohmann/json.hpp>
#include <unordered_set>

namespace kanvel {

namespace {

// The single-precision value just below π/2: the head angles' range that the tracker can reach.
constexpr float kAngleBound = 1.5707963f;

// Angles are matched by exact id; they are the channels whose default range is signed.
bool isAngleID(const std::string& id) { return id == "angleYaw" || id == "anglePitch" || id == "angleRoll"; }

}  // namespace

// Sets only the date; the rest keeps the defaults of the type, and no channels are added here.
ExpressionMappingProfile ExpressionMappingProfile::fresh(double now) {
  ExpressionMappingProfile profile;
  profile.updatedAt = now;
  return profile;
}

// Replaces the first channel with the same id in place, so the order is kept, and appends
// otherwise. The channel is stored as given: a caller that wants the normal form must normalize it
// first.
void ExpressionMappingProfile::upsert(const MappingChannel& channel, double now) {
  bool replaced = false;
  for (MappingChannel& existing : channels) {
    if (existing.id == channel.id) {
      existing = channel;
      replaced = true;
      break;
    }
  }
  if (!replaced) channels.push_back(channel);
  updatedAt = now;
}

// Leaves the order and updatedAt alone; a caller that changes the profile stamps the date itself.
void ExpressionMappingProfile::normalizeChannels() {
  for (MappingChannel& channel : channels) channel = normalizedExpressionChannel(std::move(channel));
}

// Output clamps follow the output map range, while the input clamps and the map range stay as
// given. Applying it twice gives the same result as once.
MappingChannel normalizedExpressionChannel(MappingChannel channel) {
  channel.live2DParamID = channel.id;
  channel.outMapEnabled = true;
  channel.outClampMin = channel.outMapMin;
  channel.outClampMax = channel.outMapMax;
  // Limits to 0..1: 1.7 becomes 1 and -0.2 becomes 0. A NaN fails the comparison and also becomes
  // 0, which std::min alone would not ensure.
  channel.smoothingStrength = channel.smoothingStrength > 0 ? std::min(channel.smoothingStrength, 1.0f) : 0.0f;
  channel.confidence = MappingConfidence::exact;
  return channel;
}

MappingChannel newExpressionChannel(const std::string& id) {
  MappingChannel channel;
  channel.id = id;
  channel.live2DParamID = id;
  const float lo = isAngleID(id) ? -kAngleBound : 0.0f;
  const float hi = isAngleID(id) ? kAngleBound : 1.0f;
  // Input and output start with the same range: about -1.57 to 1.57 for a head angle, 0 to 1 for
  // everything else.
  channel.inClampMin = channel.outClampMin = channel.outMapMin = lo;
  channel.inClampMax = channel.outClampMax = channel.outMapMax = hi;
  channel.smoothingStrength = 0.2f;
  channel.confidence = MappingConfidence::exact;
  return channel;
}

std::vector<std::string> ExpressionMappingDefaults::channelIDs(const TrackingSnapshot& snapshot) {
  std::vector<std::string> names;
  names.reserve(snapshot.blendshapes.size());
  for (const BlendshapeValue& b : snapshot.blendshapes) names.push_back(b.name);
  return channelIDs(names);
}

// Keeps the first occurrence of each name in the given order, then adds the extras not yet seen.
// From jawOpen, tongueOut, jawOpen comes jawOpen, tongueOut, angleYaw, anglePitch, angleRoll; an
// empty list still gives four ids.
std::vector<std::string> ExpressionMappingDefaults::channelIDs(const std::vector<std::string>& blendshapeNames) {
  std::vector<std::string> ids;
  std::unordered_set<std::string> seen;
  auto add = [&](const std::string& id) {
    if (seen.insert(id).second) ids.push_back(id);
  };
  for (const std::string& name : blendshapeNames) add(name);
  for (const char* extra : {"angleYaw", "anglePitch", "angleRoll", "tongueOut"}) add(extra);
  return ids;
}

namespace {

// The readable dates are those with a four-digit year: 0000-01-01T00:00:00Z to 9999-12-31T23:59:59Z.
constexpr double kFirstWritableUnixSeconds = -62167219200;
constexpr double kLastWritableUnixSeconds = 253402300799;

// Pads with leading zeros: 7 at width 2 becomes "07". A number longer than the width is written
// whole.
void appendPadded(std::string& out, int value, int width) {
  char digits[16];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  // The lower limit of 0 matters because a negative count would turn into a huge size_t.
  out.append(static_cast<size_t>(std::max<std::ptrdiff_t>(0, width - (end - digits))), '0');
  out.append(digits, end);
}

}  // namespace

std::string formatISO8601(double absoluteTime) {
  // strftime writes a year below 1000 without padding, which the strict reader refuses; a date
  // outside the four-digit years is clamped so that every written date reads back.
  double unix = std::floor(absoluteTime + time::kReferenceDateUnixSeconds);
  // Written as a negated comparison so that a NaN also lands on the first date; converting a NaN
  // to time_t would be undefined.
  if (!(unix >= kFirstWritableUnixSeconds)) unix = kFirstWritableUnixSeconds;
  unix = std::min(unix, kLastWritableUnixSeconds);
  const auto unixSeconds = static_cast<std::time_t>(unix);
  std::tm parts{};
  // Breaks the time down in UTC into a local buffer, so the time zone of the machine has no
  // effect.
  gmtime_r(&unixSeconds, &parts);
  std::string text;
  text.reserve(20);
  // tm_year counts from 1900 and tm_mon from 0, hence the offsets here and their reverse in
  // parseISO8601.
  appendPadded(text, parts.tm_year + 1900, 4);
  text += '-';
  appendPadded(text, parts.tm_mon + 1, 2);
  text += '-';
  appendPadded(text, parts.tm_mday, 2);
  text += 'T';
  appendPadded(text, parts.tm_hour, 2);
  text += ':';
  appendPadded(text, parts.tm_min, 2);
  text += ':';
  appendPadded(text, parts.tm_sec, 2);
  text += 'Z';
  return text;
}

std::optional<double> parseISO8601(std::string_view text) {
  // YYYY-MM-DDTHH:MM:SSZ, nothing more and nothing less.
  if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
      text[16] != ':' || text[19] != 'Z') {
    return std::nullopt;
  }
  // Accepts digits only, so a sign or a space inside a field is refused. The length check above
  // keeps every index in range.
  auto number = [&](size_t at, size_t length) -> std::optional<int> {
    int value = 0;
    for (size_t i = at; i < at + length; ++i) {
      if (text[i] < '0' || text[i] > '9') return std::nullopt;
      value = value * 10 + (text[i] - '0');
    }
    return value;
  };
  const auto year = number(0, 4), month = number(5, 2), day = number(8, 2);
  const auto hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  // The day has no upper limit here, since that depends on the month and is settled after timegm.
  // Leap seconds (60) and hour 24 are refused.
  if (*month < 1 || *month > 12 || *day < 1 || *hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
  std::tm parts{};
  parts.tm_year = *year - 1900;
  parts.tm_mon = *month - 1;
  parts.tm_mday = *day;
  parts.tm_hour = *hour;
  parts.tm_min = *minute;
  parts.tm_sec = *second;
  // Reads the fields as UTC and also writes the normalized ones back into parts, which the next
  // check depends on: 2023-02-30 comes back as March 2.
  const std::time_t unixSeconds = timegm(&parts);
  // timegm normalises an impossible day (February 30th) into the next month: refuse it.
  if (parts.tm_mday != *day || parts.tm_mon != *month - 1) return std::nullopt;
  return static_cast<double>(unixSeconds) - time::kReferenceDateUnixSeconds;
}

// Channels keep their order, and format and version are written as constants, not taken from the
// profile. The date loses any fraction of a second, so a profile read back may differ there.
nlohmann::json expressionMappingProfileToJSON(const ExpressionMappingProfile& profile) {
  nlohmann::json channels = nlohmann::json::array();
  for (const MappingChannel& channel : profile.channels) channels.push_back(mappingChannelToJSON(channel));
  // A braced list whose elements are all pairs starting with a string becomes a JSON object, not
  // an array.
  return {
      {"channels", std::move(channels)},
      {"format", std::string(kExpressionMappingFormat)},
      {"formatVersion", 1},
      {"profileID", profile.profileID},
      {"updatedAt", formatISO8601(profile.updatedAt)},
  };
}

namespace {

// A key holding null reads as absent, as in the channel reader.
bool isPresent(const nlohmann::json& object, nlohmann::json::const_iterator it) {
  // The end test must come first, since the end iterator may not be dereferenced.
  return it != object.end() && !it->is_null();
}

}  // namespace

// Every key is optional and keeps its default when absent; unknown keys are ignored. The format
// and version are stored without being compared with the ones the writer uses.
MappingDecoding<ExpressionMappingProfile> expressionMappingProfileFromJSON(const nlohmann::json& object, double now) {
  using Decoding = MappingDecoding<ExpressionMappingProfile>;
  if (!object.is_object()) return mappingDecodeFailure<ExpressionMappingProfile>(MappingDecodeError::notAnObject, {});
  ExpressionMappingProfile profile;
  // Stands unless the object carries its own date.
  profile.updatedAt = now;

  if (const auto it = object.find("format"); isPresent(object, it)) {
    if (!it->is_string()) return mappingDecodeFailure<ExpressionMappingProfile>(MappingDecodeError::wrongType, "format");
    profile.format = it->get<std::string>();
  }
  if (const auto it = object.find("formatVersion"); isPresent(object, it)) {
    // A whole number written with a fraction (7.0) is still a whole number.
    const bool whole = it->is_number_integer() ||
                       (it->is_number_float() && std::trunc(it->get<double>()) == it->get<double>() &&
                        std::fabs(it->get<double>()) < 9e15);
    if (!whole) return mappingDecodeFailure<ExpressionMappingProfile>(MappingDecodeError::wrongType, "formatVersion");
    // The cast from a float is exact because whole doubles below 9e15 lie under 2^53. 7.0 is
    // stored as 7, while 7.5 has already been refused.
    profile.formatVersion = it->is_number_integer() ? it->get<int64_t>() : static_cast<int64_t>(it->get<double>());
  }
  if (const auto it = object.find("profileID"); isPresent(object, it)) {
    if (!it->is_string()) return mappingDecodeFailure<ExpressionMappingProfile>(MappingDecodeError::wrongType, "profileID");
    profile.profileID = it->get<std::string>();
  }
  if (const auto it = object.find("updatedAt"); isPresent(object, it)) {
    if (!it->is_string()) return mappingDecodeFailure<ExpressionMappingProfile>(MappingDecodeError::wrongType, "updatedAt");
    const std::optional<double> date = parseISO8601(it->get_ref<const std::string&>());
    // A string that is not a valid date counts as an unknown value, whereas a non-string is a
    // wrong type.
    if (!date) return mappingDecodeFailure<ExpressionMappingProfile>(MappingDecodeError::unknownValue, "updatedAt");
    profile.updatedAt = *date;
  }
  if (const auto it = object.find("channels"); isPresent(object, it)) {
    if (!it->is_array()) return mappingDecodeFailure<ExpressionMappingProfile>(MappingDecodeError::wrongType, "channels");
    profile.channels.reserve(it->size());
    for (const nlohmann::json& element : *it) {
      MappingDecoding<MappingChannel> channel = mappingChannelFromJSON(element);
      // One bad channel rejects the whole profile. The key gets a prefix but no index: a failure
      // at "id" is reported as "channels.id".
      if (!channel.ok()) return Decoding::failure({channel.error().error, "channels." + channel.error().key});
      // Channels are kept as decoded, duplicates included; nothing is normalized here.
      profile.channels.push_back(std::move(channel).value());
    }
  }
  return Decoding::success(std::move(profile));
}

}  // namespace kanvel
