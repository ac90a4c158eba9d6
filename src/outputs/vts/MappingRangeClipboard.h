#pragma once

#include "pipeline/MappingChannel.h"

#include <optional>
#include <string>
#include <string_view>

namespace kanvel::vts {

// The private clipboard format of the range record; the same text also goes out as plain text.
inline constexpr std::string_view kRangePasteboardType = "com.tessaforge.kanvel.vts-mapping-range";

// The ranges, flags and smoothing of one channel, carried through the clipboard from one mapping
// channel onto another (VTube Studio and expression mappings alike). The clipboard itself is the
// adapter's business (MappingRangeClipboardGdk.h); this is the record and its text.
struct MappingRangeClipboard {
  float inClampMin = 0;
  float inClampMax = 1;
  float outClampMin = 0;
  float outClampMax = 1;
  float outMapMin = 0;
  float outMapMax = 1;
  bool inverted = false;
  bool inClampEnabled = false;
  bool outMapEnabled = true;
  bool outClampEnabled = false;
  float smoothingStrength = 0.2f;

  bool operator==(const MappingRangeClipboard&) const = default;

  // Copy: the channel's values, with the map always on.
  static MappingRangeClipboard fromChannel(const MappingChannel& channel);

  // Paste: `channel` keeps its id, target, enabled flag and confidence and takes the record's
  // ranges and flags, the map switched on and the smoothing clamped into 0...1.
  MappingChannel pastedOnto(const MappingChannel& channel) const;

  // One compact JSON object with the eleven keys in field order; none when a value has no JSON
  // form (not finite), and then the clipboard is left alone.
  std::optional<std::string> encodedText() const;

  // A record from clipboard text; keys missing (or null) take the defaults. Not JSON, not an
  // object or a value of the wrong type gives none. The smoothing is taken as it is.
  static std::optional<MappingRangeClipboard> decode(std::string_view text);

  // What a paste reads: the private format's text when there is one, else the plain text; none
  // when that text names none of the record's keys.
  static std::optional<MappingRangeClipboard> fromClipboardTexts(const std::optional<std::string>& rangeText,
                                                                 const std::optional<std::string>& plainText);
};

}  // namespace kanvel::vts
