#pragma once

#include <cstdint>

#include "platform/cf/Value.h"

// The standard dictionary forms of a rectangle and of a media time, as the face engine exchanges them.
namespace kanvel::cf {

struct Rect {
  double x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Rect&) const = default;
};

// { "X", "Y", "Width", "Height" } as double numbers.
Ref<Dictionary> makeRectDictionary(const Rect& rect);
// True only when all four entries are numbers; `rect` is untouched otherwise.
bool rectFromDictionary(Dictionary* dictionary, Rect& rect);

// A media time of `seconds` at `timescale` ticks per second: { "value", "timescale", "flags", "epoch" },
// flags 1 (valid); a non-finite time is sent with flags 0.
Ref<Dictionary> makeTimeDictionary(double seconds, std::int32_t timescale);
// The time in seconds, when the dictionary holds a valid time.
bool secondsFromTimeDictionary(Dictionary* dictionary, double& seconds);

}  // namespace kanvel::cf
