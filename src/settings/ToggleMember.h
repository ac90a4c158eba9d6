#pragma once

#include "settings/Observable.h"

#include <set>

namespace kanvel {

// Adds `member` to the observed set, or takes it out when it is in, with one notification.
template <class T>
void toggleMember(Observable<std::set<T>>& set, const T& member) {
  std::set<T> next = set.get();
  if (!next.erase(member)) next.insert(member);
  set = next;
}

}  // namespace kanvel
