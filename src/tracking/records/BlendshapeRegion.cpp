/*
 * Sorts input names into face regions and puts each region in display order. In groupedIndices,
 * classify picks a bucket for each id, then displaysBefore orders the bucket by a fixed rank and
 * falls back to text comparison. The result holds positions rather than names, so callers can
 * apply it to their own records. A region's raw value indexes both the buckets and the title keys,
 * which ties the enum order to those arrays.
 */
#include "tracking/records/BlendshapeRegion.h"

#include <algorithm>
#include <unordered_map>

#include "platform/text/TextUtil.h"
#include "tracking/records/FaceKitBlendshapeUtil.h"
#include "tracking/records/LocalizedStandardCompare.h"

namespace kanvel {

namespace {

// Indexed by raw value, so the order must follow the enum: mouth is 4 and finds
// "blendshape.group.mouth". A new region needs an entry here, in allCases and in the array sizes.
constexpr std::array<std::string_view, 9> kTitleKeys = {
    "blendshape.group.head",  "blendshape.group.eyes",   "blendshape.group.brows",
    "blendshape.group.jaw",   "blendshape.group.mouth",  "blendshape.group.nose",
    "blendshape.group.cheeks", "blendshape.group.tongue", "blendshape.group.other",
};

// Anatomical order of the inputs inside their groups, matched with exact spelling.
constexpr std::array<std::string_view, 73> kDisplayOrder = {
    "FaceAngleX",     "FaceAngleY",      "FaceAngleZ",       "FacePositionX",    "FacePositionY",
    "FacePositionZ",  "eyeBlink_L",      "eyeBlink_R",       "eyeSquint_L",      "eyeSquint_R",
    "eyeLookDown_L",  "eyeLookDown_R",   "eyeLookIn_L",      "eyeLookIn_R",      "eyeWide_L",
    "eyeWide_R",      "eyeLookOut_L",    "eyeLookOut_R",     "eyeLookUp_L",      "eyeLookUp_R",
    "EyeOpenLeft",    "EyeOpenRight",    "EyeLeftX",         "EyeLeftY",         "EyeRightX",
    "EyeRightY",      "browDown_L",      "browDown_R",       "browInnerUp",      "browOuterUp_L",
    "browOuterUp_R",  "Brows",           "BrowLeftY",        "BrowRightY",       "jawOpen",
    "mouthClose",     "jawLeft",         "jawRight",         "jawForward",       "mouthUpperUp_L",
    "mouthUpperUp_R", "mouthLowerDown_L", "mouthLowerDown_R", "mouthRollUpper",  "mouthRollLower",
    "mouthSmile_L",   "mouthSmile_R",    "mouthDimple_L",    "mouthDimple_R",    "mouthStretch_L",
    "mouthStretch_R", "mouthFrown_L",    "mouthFrown_R",     "mouthPress_L",     "mouthPress_R",
    "mouthPucker",    "mouthFunnel",     "mouthLeft",        "mouthRight",       "mouthShrugLower",
    "mouthShrugUpper", "MouthSmile",     "MouthOpen",        "MouthX",           "noseSneer_L",
    "noseSneer_R",    "cheekPuff",       "cheekSquint_L",    "cheekSquint_R",    "CheekPuff",
    "tongue_out",     "tongueOut",       "TongueOut",
};

// Inverts kDisplayOrder once, on first use, so that sorting does not search the array for each
// comparison; eyeBlink_L gets rank 6. The views used as keys point at string literals and
// therefore never dangle.
const std::unordered_map<std::string_view, size_t>& rankTable() {
  static const std::unordered_map<std::string_view, size_t> table = [] {
    std::unordered_map<std::string_view, size_t> t;
    for (size_t i = 0; i < kDisplayOrder.size(); ++i) t.emplace(kDisplayOrder[i], i);
    return t;
  }();
  return table;
}

}  // namespace

std::optional<BlendshapeRegion> BlendshapeRegion::fromRawValue(int rawValue) {
  // The cast alone would accept any int, and titleKey would then index past the end of its array.
  if (rawValue < head || rawValue > other) return std::nullopt;
  return BlendshapeRegion(static_cast<Case>(rawValue));
}

const std::array<BlendshapeRegion, 9>& BlendshapeRegion::allCases() {
  static const std::array<BlendshapeRegion, 9> cases = {head, eyes, brows, jaw, mouth, nose, cheeks, tongue, other};
  return cases;
}

std::string_view BlendshapeRegion::titleKey() const { return kTitleKeys[static_cast<size_t>(value_)]; }


// The name is tested in two lowercase forms, one only trimmed and one normalised, and a match in
// either is enough.
BlendshapeRegion BlendshapeRegion::classify(std::string_view name) {
  const std::string lower = text::asciiLowercased(FaceKitBlendshapeUtil::trimmedWhitespace(name));
  const std::string normalized = text::asciiLowercased(FaceKitBlendshapeUtil::normalizeFaceKitName(name));
  auto eitherStartsWith = [&](std::string_view prefix) {
    return normalized.starts_with(prefix) || lower.starts_with(prefix);
  };

  // Head prefixes come first, ahead even of the tongue test.
  if (eitherStartsWith("faceangle") || eitherStartsWith("faceposition")) return head;
  if (lower.find("tongue") != std::string::npos || normalized == "tongueout") return tongue;
  static constexpr std::pair<std::string_view, Case> kPrefixes[] = {
      {"eye", eyes}, {"brow", brows}, {"jaw", jaw}, {"mouth", mouth}, {"nose", nose}, {"cheek", cheeks},
  };
  // Only the start of the name counts, and the first matching entry wins: "eyebrowUp" begins with
  // "eye" and lands in eyes, not brows.
  for (const auto& [prefix, region] : kPrefixes) {
    if (eitherStartsWith(prefix)) return region;
  }
  return other;
}

// Unlike classify, this is case-sensitive: "EYEBLINK_L" is grouped with the eyes but has no rank,
// so it sorts after the listed names there.
std::optional<size_t> BlendshapeRegion::displayRank(std::string_view id) {
  const auto& table = rankTable();
  auto it = table.find(id);
  if (it == table.end()) return std::nullopt;
  return it->second;
}

bool BlendshapeRegion::displaysBefore(std::string_view a, std::string_view b) {
  // Unlisted ids get 73, one past the last real rank of 72, which puts them behind the listed
  // ones.
  const size_t rankA = displayRank(a).value_or(kDisplayOrder.size());
  const size_t rankB = displayRank(b).value_or(kDisplayOrder.size());
  if (rankA != rankB) return rankA < rankB;
  // Ranks are equal only for two unlisted ids or for the same listed id twice; the latter compares
  // as equal, as a strict ordering requires.
  return localizedStandardCompare(a, b) < 0;
}

// For {"jawOpen", "eyeBlink_R", "eyeBlink_L"} the eyes bucket starts as {1, 2} and sorts to {2, 1}
// by ranks 7 and 6; the result is eyes {2, 1}, then jaw {0}.
std::vector<BlendshapeRegion::Group<size_t>> BlendshapeRegion::groupedIndices(std::span<const std::string_view> ids) {
  std::array<std::vector<size_t>, 9> buckets;
  for (size_t i = 0; i < ids.size(); ++i) buckets[classify(ids[i]).rawValue()].push_back(i);

  std::vector<Group<size_t>> groups;
  for (BlendshapeRegion region : allCases()) {
    auto& bucket = buckets[region.rawValue()];
    if (bucket.empty()) continue;
    // Stable, so that repeated ids keep their input order.
    std::stable_sort(bucket.begin(), bucket.end(),
                     [&](size_t a, size_t b) { return displaysBefore(ids[a], ids[b]); });
    // The bucket can be moved from because each region is visited once.
    groups.push_back(Group<size_t>{region, std::move(bucket)});
  }
  return groups;
}

}  // namespace kanvel
