/*
 * Turns mapping profiles into JSON text and back, and keeps them as one file per model in a
 * directory. Loading goes through read, which parses the file, runs decode and then compares the
 * model id inside with the one asked for. Saving encodes first, uses read to learn what already
 * occupies the path, moves an unusable file out of the way and then writes atomically. The free
 * functions at the end share encode and decode but work on a path given by the caller, with no
 * model id check and no moving aside. Failures come back as values that carry the path and cause.
 */
#include "outputs/vts/VTSMappingProfileStore.h"

#include "platform/files/AppPaths.h"
#include "platform/files/AtomicFile.h"
#include "platform/log/Log.h"
#include "platform/files/DocumentFile.h"
#include "settings/L10n.h"

#include <nlohmann/json.hpp>

namespace kanvel::vts {
namespace {

// The store's files are the user's alone; a file the user saves elsewhere is a document to hand on.
constexpr unsigned kStoreFileMode = 0600;
constexpr unsigned kExportFileMode = 0644;

// Keeps the file layer's message as the detail, which localizedDescription inserts into the
// translated text.
MappingFileError writeError(const files::FileResult& result) {
  return {MappingFileError::Kind::write, result.message};
}

}  // namespace

std::string MappingFileError::localizedDescription() const {
  switch (kind) {
    case Kind::encode:
      return L10n::t("vts.mapping.error.encode_failed");
    case Kind::write:
      return L10n::t("vts.mapping.error.write_failed", detail);
    case Kind::read:
      return L10n::t("vts.mapping.error.read_failed", detail);
    case Kind::invalid:
      return L10n::t("vts.mapping.error.invalid_file", detail);
  }
  return detail;
}

VTSMappingProfileStore::VTSMappingProfileStore(std::filesystem::path directory) : directory_(std::move(directory)) {}

std::filesystem::path VTSMappingProfileStore::standardDirectory() { return files::dataDirectory() / "vts-mappings"; }

// Reached through filePath on every read and save, so even looking up a model that has no mapping
// creates the folder.
std::filesystem::path VTSMappingProfileStore::directory() const {
  std::error_code ignored;
  files::createPrivateDirectories(directory_, ignored);
  return directory_;
}

// Without the replacement a "/" in the id would name a subfolder. "a/b" and "a_b" both become
// "a_b.json"; the model id stored inside the file is what tells them apart in read.
std::string VTSMappingProfileStore::fileName(std::string_view modelID) {
  std::string name(modelID);
  for (char& c : name) {
    if (c == '/' || c == ':') c = '_';
  }
  return name + ".json";
}

std::filesystem::path VTSMappingProfileStore::filePath(std::string_view modelID) const {
  return directory() / fileName(modelID);
}

// Works on a deduplicated copy, so the caller's profile keeps its repeated channels and its own
// format fields.
std::optional<std::string> VTSMappingProfileStore::encode(const VTSMappingProfile& profile) {
  VTSMappingProfile copy = profile.deduplicated();
  copy.format = std::string(kVTSMappingFormat);
  copy.formatVersion = 1;
  try {
    // nlohmann's objects keep their keys sorted, so the dump lists them in ascending order.
    return vtsMappingProfileToJSON(copy).dump(2) + "\n";
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;  // text that is not UTF-8
  }
}

std::optional<VTSMappingProfile> VTSMappingProfileStore::decode(const nlohmann::json& document, double now,
                                                                std::string* why) {
  MappingDecoding<VTSMappingProfile> decoded = vtsMappingProfileFromJSON(document, now);
  if (!decoded.ok()) {
    // An empty key means the document as a whole has the wrong shape; otherwise the key names the
    // value that failed. The text is written only on failure, and only when the caller passed a
    // place for it.
    if (why) *why = decoded.error().key.empty() ? "not an object" : "bad value under \"" + decoded.error().key + "\"";
    return std::nullopt;
  }
  VTSMappingProfile profile = decoded.value().deduplicated();
  profile.normalizeChannels();
  return profile;
}

VTSMappingProfileStore::LoadResult VTSMappingProfileStore::read(std::string_view modelID, double now) const {
  LoadResult result;
  result.path = filePath(modelID);
  auto document = files::readDocument(result.path);
  if (!document.ok()) return files::failedLoad(std::move(result), document.error());
  std::string why;
  std::optional<VTSMappingProfile> profile = decode(document.value(), now, &why);
  if (!profile) {
    result.status = LoadStatus::undecodable;
    result.message = result.path.string() + ": " + why;
    return result;
  }
  // Catches file name collisions: asking for "a_b" while "a_b.json" holds "a/b" ends here. The
  // decoded profile is left out of the result, so load returns none for it.
  if (profile->modelID != modelID) {
    result.status = LoadStatus::otherModel;
    result.message = result.path.string() + ": holds the mapping of model \"" + profile->modelID + "\"";
    return result;
  }
  result.status = LoadStatus::loaded;
  result.profile = std::move(profile);
  return result;
}

std::optional<VTSMappingProfile> VTSMappingProfileStore::load(std::string_view modelID, double now) const {
  LoadResult result = read(modelID, now);
  // A missing file is the ordinary state of a model that was never saved, so it is not logged.
  if (result.status != LoadStatus::loaded && result.status != LoadStatus::missing) {
    log::warning("vts", "VTS mapping file not used: " + result.message);
  }
  return std::move(result.profile);
}

std::optional<MappingFileError> VTSMappingProfileStore::save(const VTSMappingProfile& profile) const {
  // Encoding comes before anything touches the disk, so a profile that has no text form leaves the
  // existing file where it is.
  std::optional<std::string> text = encode(profile);
  if (!text) return MappingFileError{MappingFileError::Kind::encode, {}};

  const std::filesystem::path path = filePath(profile.modelID);
  // Only the status and message of this read are used. The time 0 could at most fill in an absent
  // date of a profile that is then dropped.
  LoadResult existing = read(profile.modelID, 0);
  if (existing.status != LoadStatus::loaded && existing.status != LoadStatus::missing) {
    // A loaded file belongs to this model and is simply replaced below. In the collision case,
    // saving "a_b" over the file of "a/b", the other model's mapping survives under the name
    // moveAside returns.
    std::optional<std::filesystem::path> aside = files::moveAside(path);
    if (!aside) {
      log::error("vts", "VTS mapping file kept, not replaced: " + existing.message);
      return MappingFileError{MappingFileError::Kind::write, path.string() + ": an unusable file is in the way"};
    }
    log::warning("vts", "VTS mapping file moved aside to " + aside->string() + ": " + existing.message);
  }
  if (files::FileResult written = files::writeAtomically(path, *text, kStoreFileMode); !written.ok()) {
    return writeError(written);
  }
  return std::nullopt;
}

std::optional<MappingFileError> writeMappingFile(const std::filesystem::path& path, const VTSMappingProfile& profile) {
  std::optional<std::string> text = VTSMappingProfileStore::encode(profile);
  if (!text) return MappingFileError{MappingFileError::Kind::encode, {}};
  if (files::FileResult written = files::writeAtomically(path, *text, kExportFileMode); !written.ok()) {
    return writeError(written);
  }
  return std::nullopt;
}

MappingFileReading readMappingFile(const std::filesystem::path& path, double now) {
  MappingFileReading reading;
  auto document = files::readDocument(path);
  if (!document.ok()) {
    const files::DocumentFailure& failure = document.error();
    // Content that was read but could not be parsed is reported as an invalid file, every other
    // failure as a read error. A document that parses but fails decode below also counts as
    // invalid, so the result holds either a profile or an error.
    const bool invalid = failure.kind == files::DocumentError::undecodable;
    reading.error = MappingFileError{invalid ? MappingFileError::Kind::invalid : MappingFileError::Kind::read, failure.message};
    return reading;
  }
  std::string why;
  reading.profile = VTSMappingProfileStore::decode(document.value(), now, &why);
  if (!reading.profile) reading.error = MappingFileError{MappingFileError::Kind::invalid, path.string() + ": " + why};
  return reading;
}

}  // namespace kanvel::vts
