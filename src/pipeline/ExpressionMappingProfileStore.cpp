/*
 * Maps a profile ID to a JSON file and moves profiles in and out of it. Both load() and save() get
 * their path from filePath(), which goes through directory() and so tries to create the folder
 * first; no setup call is needed. Channels are normalised in both directions, after decoding and
 * before encoding. The object holds nothing but the folder path, so each load() reads the file
 * again.
 */
#include "pipeline/ExpressionMappingProfileStore.h"

#include "platform/files/AppPaths.h"
#include "platform/files/DocumentFile.h"

#include <nlohmann/json.hpp>

namespace kanvel {

ExpressionMappingProfileStore::ExpressionMappingProfileStore(std::filesystem::path directory)
    : directory_(std::move(directory)) {}

std::filesystem::path ExpressionMappingProfileStore::standardDirectory() {
  return files::dataDirectory() / "expression-mappings";
}

std::filesystem::path ExpressionMappingProfileStore::directory() const {
  std::error_code ignored;
  files::createPrivateDirectories(directory_, ignored);
  return directory_;
}

std::string ExpressionMappingProfileStore::fileName(const std::string& profileID) {
  std::string name = profileID;
  for (char& c : name) {
    // Without this a '/' in the ID would be taken as a subfolder.
    if (c == '/' || c == ':') c = '_';
  }
  return name + ".json";
}

std::filesystem::path ExpressionMappingProfileStore::filePath(const std::string& profileID) const {
  return directory() / fileName(profileID);
}

ExpressionMappingProfileStore::LoadResult ExpressionMappingProfileStore::load(const std::string& profileID,
                                                                              double now) const {
  LoadResult result;
  // Set before anything can fail, because the message for an undecodable file names it.
  result.path = filePath(profileID);
  auto document = files::readDocument(result.path);
  if (!document.ok()) return files::failedLoad(std::move(result), document.error());
  MappingDecoding<ExpressionMappingProfile> decoded = expressionMappingProfileFromJSON(document.value(), now);
  // The profile stays empty here; the message carries the key that stopped the decoding.
  if (!decoded.ok()) {
    result.status = LoadStatus::undecodable;
    result.message = result.path.string() + ": bad value under \"" + decoded.error().key + "\"";
    return result;
  }
  decoded.value().normalizeChannels();
  result.status = LoadStatus::loaded;
  result.profile = std::move(decoded).value();
  return result;
}

files::FileResult ExpressionMappingProfileStore::save(const ExpressionMappingProfile& profile) const {
  // The caller's profile is left untouched: format, version and channels are changed only in the
  // copy. The date is not restamped here.
  ExpressionMappingProfile copy = profile;
  copy.format = std::string(kExpressionMappingFormat);
  copy.formatVersion = 1;
  copy.normalizeChannels();
  // nlohmann's objects keep their keys sorted, so dump() writes them in ascending order.
  const std::string text = expressionMappingProfileToJSON(copy).dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  return files::writeAtomically(filePath(profile.profileID), text);
}

}  // namespace kanvel
