/*
 * Turns a JSON meta object into optional fields and makes the two texts that show a model's name
 * and authors. Each value passes through a reader for texts, lists or flags, which yields nothing
 * for input it cannot use instead of reporting an error. Defaults come last, as they depend on the
 * version just read and on which fields stayed unset. The display methods need only the stored
 * fields and localized fallbacks.
 */
#include "stage/VRMModelMeta.h"

#include "settings/L10n.h"
#include "tracking/records/FaceKitBlendshapeUtil.h"

namespace kanvel {
namespace {

using nlohmann::json;

std::string textualForm(const json& value) {
  if (value.is_string()) return value.get<std::string>();
  // Other types become compact JSON, so the number 1 reads as "1". The replace handler substitutes
  // invalid UTF-8 inside nested strings, where the default one would throw.
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::optional<std::string> trimmedText(const std::string& text) {
  const std::string_view trimmed = FaceKitBlendshapeUtil::trimmedWhitespace(text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::optional<std::string> readText(const json& object, const char* key) {
  const auto found = object.find(key);
  // Null is caught here because its textual form would be the word "null", a text that looks set.
  if (found == object.end() || found->is_null()) return std::nullopt;
  return trimmedText(textualForm(*found));
}

// A null element is an absent element, as a null value is an absent text.
std::vector<std::string> readList(const json& object, const char* key) {
  std::vector<std::string> result;
  const auto found = object.find(key);
  // A lone string is not taken as a list of one; it leaves the list empty.
  if (found == object.end() || !found->is_array()) return result;
  for (const json& element : *found) {
    if (element.is_null()) continue;
    if (auto text = trimmedText(textualForm(element))) result.push_back(std::move(*text));
  }
  return result;
}

std::optional<bool> readFlag(const json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end()) return std::nullopt;
  if (found->is_boolean()) return found->get<bool>();
  // Numbers count as flags: 0 is false, 1 is true. A string such as "true" falls through and
  // leaves the flag unset.
  if (found->is_number()) return found->get<double>() != 0.0;
  return std::nullopt;
}

// Tests whether each optional is set, not its value, so an explicit false or true stays. A term
// whose value could not be read gets the default too.
void applyVRM1Defaults(VRMModelMeta& meta) {
  if (!meta.avatarPermission) meta.avatarPermission = "onlyAuthor";
  if (!meta.allowExcessivelyViolentUsage) meta.allowExcessivelyViolentUsage = false;
  if (!meta.allowExcessivelySexualUsage) meta.allowExcessivelySexualUsage = false;
  if (!meta.commercialUsage) meta.commercialUsage = "personalNonProfit";
  if (!meta.allowPoliticalOrReligiousUsage) meta.allowPoliticalOrReligiousUsage = false;
  if (!meta.allowAntisocialOrHateUsage) meta.allowAntisocialOrHateUsage = false;
  if (!meta.creditNotation) meta.creditNotation = "required";
  if (!meta.allowRedistribution) meta.allowRedistribution = false;
  if (!meta.modification) meta.modification = "prohibited";
}

}  // namespace

VRMModelMeta VRMModelMeta::fromJSObject(const json& o) {
  VRMModelMeta m;
  if (!o.is_object()) return m;
  m.metaVersion = readText(o, "metaVersion");
  m.name = readText(o, "name");
  // The fallback also applies when "name" is null or blank.
  if (!m.name) m.name = readText(o, "title");
  m.version = readText(o, "version");
  m.authors = readList(o, "authors");
  m.author = readText(o, "author");
  m.copyrightInformation = readText(o, "copyrightInformation");
  m.contactInformation = readText(o, "contactInformation");
  m.references = readList(o, "references");
  m.thirdPartyLicenses = readText(o, "thirdPartyLicenses");
  m.licenseUrl = readText(o, "licenseUrl");
  m.otherLicenseUrl = readText(o, "otherLicenseUrl");
  m.avatarPermission = readText(o, "avatarPermission");
  m.commercialUsage = readText(o, "commercialUsage");
  m.allowExcessivelyViolentUsage = readFlag(o, "allowExcessivelyViolentUsage");
  m.allowExcessivelySexualUsage = readFlag(o, "allowExcessivelySexualUsage");
  m.allowPoliticalOrReligiousUsage = readFlag(o, "allowPoliticalOrReligiousUsage");
  m.allowAntisocialOrHateUsage = readFlag(o, "allowAntisocialOrHateUsage");
  m.creditNotation = readText(o, "creditNotation");
  m.allowRedistribution = readFlag(o, "allowRedistribution");
  m.modification = readText(o, "modification");
  m.allowedUserName = readText(o, "allowedUserName");
  m.commercialUssageName = readText(o, "commercialUssageName");
  m.sexualUssageName = readText(o, "sexualUssageName");
  m.violentUssageName = readText(o, "violentUssageName");
  m.licenseName = readText(o, "licenseName");
  m.otherPermissionUrl = readText(o, "otherPermissionUrl");
  // An unset version compares unequal to "1". A numeric 1 matches through its textual form, but
  // 1.0 reads as "1.0" and does not.
  if (m.metaVersion == "1") applyVRM1Defaults(m);
  return m;
}

std::string VRMModelMeta::displayName() const {
  if (name) {
    // The fields are public, so a name set elsewhere may still be blank.
    if (auto trimmed = trimmedText(*name)) return *trimmed;
  }
  return L10n::t("vrm.license.untitled");
}

std::string VRMModelMeta::displayAuthors() const {
  if (!authors.empty()) {
    std::string joined;
    for (const std::string& a : authors) joined += (joined.empty() ? "" : ", ") + a;
    return joined;
  }
  if (author) {
    if (auto trimmed = trimmedText(*author)) return *trimmed;
  }
  return L10n::t("vrm.license.unknown_author");
}

}  // namespace kanvel
