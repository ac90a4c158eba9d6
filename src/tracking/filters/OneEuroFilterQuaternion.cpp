#include "tracking/filters/OneEuroFilterQuaternion.h"

#include <cmath>

#include "tracking/records/FaceKitBlendshapeUtil.h"

namespace kanvel {

void OneEuroFilterQuaternion::setParams(float minCutoff, float beta, float dCutoff) {
  for (OneEuroFilter* f : {&x, &y, &z, &w}) {
    f->minCutoff = minCutoff;
    f->beta = beta;
    f->dCutoff = dCutoff;
  }
}

void OneEuroFilterQuaternion::reset(const Quatf& q) {
  const Quatf n = FaceKitBlendshapeUtil::normalized(q);
  last = n;
  x.seed(n.x);
  y.seed(n.y);
  z.seed(n.z);
  w.seed(n.w);
}

void OneEuroFilterQuaternion::clear() {
  for (OneEuroFilter* f : {&x, &y, &z, &w}) f->reset();
  last = Quatf{};
}

Quatf OneEuroFilterQuaternion::filter(const Quatf& input, float dt) {
  Quatf q = FaceKitBlendshapeUtil::normalized(input);
  if (q.x * last.x + q.y * last.y + q.z * last.z + q.w * last.w < 0) q = Quatf{-q.x, -q.y, -q.z, -q.w};
  Quatf r{x.filter(q.x, dt), y.filter(q.y, dt), z.filter(q.z, dt), w.filter(q.w, dt)};
  const float n = std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z + r.w * r.w);
  r = n > 1e-8f ? Quatf{r.x / n, r.y / n, r.z / n, r.w / n} : last;
  last = r;
  return r;
}

}  // namespace kanvel
