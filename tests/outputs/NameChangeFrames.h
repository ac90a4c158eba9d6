#pragma once

// A stream of snapshots whose blendshape names change between frames in the ways that catch a
// stale per-name plan: the same count with other names, the same names reordered, fewer names, a
// repeated name, a frame without the shared list and a new list with the old names. The values
// differ from frame to frame and from name to name, so a value sent under the wrong name shows.

#include "tracking/records/BlendshapeNames.h"
#include "tracking/records/TrackingSnapshot.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace kanvel::testing {

inline TrackingSnapshot namedFrame(const BlendshapeNameList& list, bool keepList, int frame) {
  TrackingSnapshot s;
  std::vector<float> values;
  for (size_t i = 0; i < list->size(); ++i) values.push_back(static_cast<float>((i * 7 + frame * 13) % 100) / 100.0f);
  s.applyBlendshapes(list, values);
  if (!keepList) s.blendshapeNames.reset();
  s.tongueOut = 0.01f * static_cast<float>(frame);
  s.angleYaw = 0.02f * static_cast<float>(frame);
  return s;
}

inline std::vector<TrackingSnapshot> nameChangeFrames() {
  const auto share = [](std::vector<std::string> names) {
    return std::make_shared<const std::vector<std::string>>(std::move(names));
  };
  const std::vector<std::string>& base = fallbackBlendshapeNames();
  const BlendshapeNameList original = share(base);
  std::vector<std::string> renamed = base;
  std::swap(renamed[0], renamed[20]);  // same count, the names at two places differ
  renamed[5] = "tongueOut";             // a name the tongue field overrides
  renamed[6] = "notAShape";
  std::vector<std::string> reordered(base.rbegin(), base.rend());
  std::vector<std::string> shorter(base.begin(), base.begin() + 12);
  std::vector<std::string> repeated = shorter;
  repeated.push_back(shorter[3]);  // of two equal names the later one counts

  const BlendshapeNameList lists[] = {original, share(renamed), share(reordered), share(shorter),
                                      share(repeated)};
  std::vector<TrackingSnapshot> frames;
  int frame = 0;
  for (const auto& list : lists) {
    frames.push_back(namedFrame(list, true, frame++));
    frames.push_back(namedFrame(list, true, frame++));  // the same list again: the plan is reused
    frames.push_back(namedFrame(original, true, frame++));
  }
  frames.push_back(namedFrame(original, false, frame++));          // the same names, no list
  frames.push_back(namedFrame(share(reordered), false, frame++));  // other names, no list
  frames.push_back(namedFrame(share(base), true, frame++));        // a new list with the old names
  frames.push_back(namedFrame(original, true, frame++));
  frames.push_back(TrackingSnapshot{});
  frames.push_back(namedFrame(original, true, frame++));
  return frames;
}

}  // namespace kanvel::testing
