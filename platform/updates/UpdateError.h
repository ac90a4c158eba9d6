#pragma once

#include <string>

namespace kanvel::updates {

// A failure of the update framework, with its own error domain so that a delegate can tell the
// framework's "no update found" answer from real failures.
inline constexpr const char* kUpdaterErrorDomain = "kanvel.updates";

enum class UpdateErrorCode {
  invalidFeed = 1,          // the feed address is missing or not https
  feedUnavailable = 2,      // the feed could not be fetched
  feedUndecodable = 3,      // the feed is not a feed document
  releasePageFailed = 4,    // the browser could not be asked to open the release page
  noUpdateFound = 1001,
};

struct UpdateError {
  std::string domain = kUpdaterErrorDomain;
  UpdateErrorCode code = UpdateErrorCode::feedUnavailable;
  std::string localizedDescription;
  // What the description was made of, so that a view can say it again in another language: the
  // text's key and the detail after it (a peer's words, not translated); empty key: none.
  std::string key;
  std::string detail;

  bool operator==(const UpdateError&) const = default;
};

}  // namespace kanvel::updates
