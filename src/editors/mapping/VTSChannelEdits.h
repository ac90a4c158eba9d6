#pragma once

#include "editors/mapping/MappingRangeField.h"
#include "outputs/vts/MappingRangeClipboard.h"
#include "outputs/vts/VTSMappingProfile.h"
#include "pipeline/MappingChannel.h"

#include <string>
#include <vector>

// What each control of the VTube Studio channel editor makes of the channel it was built from. The
// result goes to the client whole; the client then puts the output clamp on the output map range.
namespace kanvel::VTSChannelEdits {

using Parameters = std::vector<vts::VTSLive2DParameter>;

// The picker: "" unbinds (confidence unmatched, ranges kept); another parameter binds it, upgrades
// an unmatched confidence to fuzzy and takes the parameter's reported range as output range.
MappingChannel picked(const MappingChannel& channel, const std::string& parameterName, const Parameters& parameters);

// A graph field: the end as typed, the output map on and the output clamp following it.
MappingChannel rangeEnd(const MappingChannel& channel, MappingRangeField field, float value);

// The input range back to the input's default one, the output map on.
MappingChannel filledInDefault(const MappingChannel& channel);

// The clipboard's ranges and flags; id, binding, enabled flag and confidence stay.
MappingChannel pasted(const MappingChannel& channel, const vts::MappingRangeClipboard& record);

// Everything back to the recommended form, the output range from the bound parameter when known.
MappingChannel reset(const MappingChannel& channel, const Parameters& parameters);

// The output needle: the channel's mapping of the raw input with the map on; a disabled channel
// passes the raw input through.
float mappedOutput(const MappingChannel& channel, float raw);

// The smoothing slider moves in steps of 0.05 over 0..1.
float smoothingStep(double sliderValue);

// "35" for a smoothing of 0.35.
std::string smoothingPercent(float smoothing);

}  // namespace kanvel::VTSChannelEdits
