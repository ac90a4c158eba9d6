#pragma once

#include "platform/result/Result.h"
#include "platform/updates/UpdateItem.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kanvel::updates {

// The update feed: a JSON document
//   {"items": [{"version": "13", "displayVersion": "0.2.0", "critical": false,
//               "releasePage": "https://…"}, …]}
// "version" and "releasePage" are required, "releasePage" must be an https address, "displayVersion"
// defaults to "version" and "critical" to false. One malformed item refuses the whole feed, so a
// broken feed is reported instead of offering a half-read release.
struct UpdateFeed {
  std::vector<UpdateItem> items;
  bool operator==(const UpdateFeed&) const = default;

  static Result<UpdateFeed, std::string> decode(std::string_view text);

  // The item with the highest build number above `currentBuild`, skipping `skippedVersion`; none
  // when no item is newer.
  std::optional<UpdateItem> newestAbove(int64_t currentBuild, const std::string& skippedVersion = {}) const;
};

}  // namespace kanvel::updates
