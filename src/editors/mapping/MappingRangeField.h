#pragma once

#include "pipeline/MappingChannel.h"

namespace kanvel {

// The four range ends that the dual-axis graph's fields edit.
enum class MappingRangeField { inClampMin, inClampMax, outMapMin, outMapMax };

// `channel` with one range end set to `value`, stored as typed: not ordered, not limited.
MappingChannel withRangeEnd(MappingChannel channel, MappingRangeField field, float value);

}  // namespace kanvel
