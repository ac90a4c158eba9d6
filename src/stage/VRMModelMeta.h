#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace kanvel {

// A model's usage terms, in fields named after the VRM 0.x and VRM 1.0 meta keys. Where the two
// formats describe the same term both fields exist side by side ("commercialUssageName" keeps the
// double s of the 0.x format); the consent sheet chooses which one it shows. Set texts are trimmed
// and never empty; list elements likewise.
struct VRMModelMeta {
  std::optional<std::string> metaVersion;
  std::optional<std::string> name;
  std::optional<std::string> version;
  std::vector<std::string> authors;
  std::optional<std::string> author;
  std::optional<std::string> copyrightInformation;
  std::optional<std::string> contactInformation;
  std::vector<std::string> references;
  std::optional<std::string> thirdPartyLicenses;
  std::optional<std::string> licenseUrl;
  std::optional<std::string> otherLicenseUrl;
  std::optional<std::string> avatarPermission;
  std::optional<std::string> commercialUsage;
  std::optional<bool> allowExcessivelyViolentUsage;
  std::optional<bool> allowExcessivelySexualUsage;
  std::optional<bool> allowPoliticalOrReligiousUsage;
  std::optional<bool> allowAntisocialOrHateUsage;
  std::optional<std::string> creditNotation;
  std::optional<bool> allowRedistribution;
  std::optional<std::string> modification;
  std::optional<std::string> allowedUserName;
  std::optional<std::string> commercialUssageName;
  std::optional<std::string> sexualUssageName;
  std::optional<std::string> violentUssageName;
  std::optional<std::string> licenseName;
  std::optional<std::string> otherPermissionUrl;

  bool operator==(const VRMModelMeta&) const = default;

  // Reads a meta object as the page's message bridge delivers it; anything that is not an object
  // (null included) reads as a meta with nothing set. Never fails.
  //
  // Two rules follow the VRM formats themselves: a 0.x meta names the model in "title", which fills
  // `name` when "name" is absent; and a 1.0 meta ("metaVersion" "1") that omits a usage term has the
  // schema's default for it, which is always the strictest reading, so a missing term never shows
  // as unknown when the format says it is prohibited.
  static VRMModelMeta fromJSObject(const nlohmann::json& object);

  // The name, or the localized "untitled" text.
  std::string displayName() const;
  // The authors joined by ", ", else the 0.x author, else the localized "unknown author" text.
  std::string displayAuthors() const;
};

}  // namespace kanvel
