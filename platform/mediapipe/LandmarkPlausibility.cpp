/*
 * Holds every number of a model's answer to a closed range and rejects the whole answer at the
 * first one outside it. Infinity and not-a-number fail the same comparisons, so they need no test
 * of their own.
 */
#include "platform/mediapipe/LandmarkPlausibility.h"

#include <cmath>

namespace kanvel::mediapipe {

namespace {

// Also false for not-a-number, which every comparison fails.
bool within(float v, float low, float high) { return v >= low && v <= high; }

// The frame spans 0 to 1 in x and y, so these may run from -10 to 11; z has no such span and is
// held to -10 to 10.
bool nearFrame(Point3 p) {
  return within(p.x, -kMaxFramesOutside, 1 + kMaxFramesOutside) && within(p.y, -kMaxFramesOutside, 1 + kMaxFramesOutside) &&
         within(p.z, -kMaxFramesOutside, kMaxFramesOutside);
}

bool nearFrame(Point2 p) { return nearFrame(Point3{p.x, p.y, 0}); }

bool nearCentre(Point3 w) {
  return within(w.x, -kMaxWorldMetres, kMaxWorldMetres) && within(w.y, -kMaxWorldMetres, kMaxWorldMetres) &&
         within(w.z, -kMaxWorldMetres, kMaxWorldMetres);
}

bool isProbability(float v) { return within(v, 0, 1); }

}  // namespace

bool isPlausible(const HandLandmarks& found) {
  if (!isProbability(found.presence) || !isProbability(found.leftProbability)) return false;
  for (const auto& p : found.landmarks) {
    if (!nearFrame(p)) return false;
  }
  for (const auto& w : found.world) {
    if (!nearCentre(w)) return false;
  }
  return true;
}

bool isPlausible(const PoseLandmarks& found) {
  if (!isProbability(found.presence)) return false;
  for (const auto& l : found.landmarks) {
    if (!nearFrame(l.position) || !isProbability(l.visibility) || !isProbability(l.presence)) return false;
  }
  for (const auto& w : found.world) {
    if (!nearCentre(w)) return false;
  }
  // The auxiliary points are held to the same limits as the landmarks.
  return nearFrame(found.auxiliaryCentre) && nearFrame(found.auxiliarySizeAndRotation);
}

}  // namespace kanvel::mediapipe
