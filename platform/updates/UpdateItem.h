#pragma once

#include <string>

namespace kanvel::updates {

// One release the update feed offers. Nothing here is ever downloaded or run: installing a release
// means opening its release page in the browser, where the user gets the package themselves.
struct UpdateItem {
  std::string version;         // the build number the release carries, as the feed writes it
  std::string displayVersion;  // the version users see ("0.2.0")
  bool critical = false;       // the maker marks releases that older builds must not keep running past
  std::string releasePage;     // https address of the release's page

  bool operator==(const UpdateItem&) const = default;
};

// What the user chose in the update-found dialog.
enum class UpdateChoice { install, skip, dismiss };

}  // namespace kanvel::updates
