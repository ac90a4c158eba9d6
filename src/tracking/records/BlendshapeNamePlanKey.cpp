/*
 * Decides whether prepared per-name work still fits a snapshot, first by list address and count,
 * then by comparing the strings. Nothing matches until remember has run.
 */
#include "tracking/records/BlendshapeNamePlanKey.h"

#include "tracking/records/TrackingSnapshot.h"

namespace kanvel {

bool BlendshapeNamePlanKey::matches(const TrackingSnapshot& snapshot) {
  if (!valid_) return false;
  const bool sameList = snapshot.blendshapeNames && snapshot.blendshapeNames == list_;
  // The count is checked too, since a shared list does not prove that the snapshot holds a value
  // for each name.
  if (sameList && snapshot.blendshapes.size() == names_.size()) return true;
  if (!sameNames(snapshot)) return false;
  // Holding the shared pointer keeps the list alive, so its address cannot be reused by a
  // different list.
  list_ = snapshot.blendshapeNames;
  return true;
}

void BlendshapeNamePlanKey::remember(const TrackingSnapshot& snapshot) {
  names_.clear();
  names_.reserve(snapshot.blendshapes.size());
  for (const BlendshapeValue& b : snapshot.blendshapes) names_.push_back(b.name);
  list_ = snapshot.blendshapeNames;
  valid_ = true;
}

bool BlendshapeNamePlanKey::sameNames(const TrackingSnapshot& snapshot) const {
  if (snapshot.blendshapes.size() != names_.size()) return false;
  for (size_t i = 0; i < names_.size(); ++i) {
    if (snapshot.blendshapes[i].name != names_[i]) return false;
  }
  return true;
}

}  // namespace kanvel
