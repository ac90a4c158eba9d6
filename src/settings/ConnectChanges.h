#pragma once

#include "settings/ScopedConnection.h"

#include <vector>

namespace kanvel {

// Connects `callback` to the `signalChanged` of every one of `observed`, in order, each connection
// held in `into` so that it ends with its holder. `callback` takes whatever the signal passes.
template <class Callback, class... Observed>
void connectChanges(std::vector<ScopedConnection>& into, const Callback& callback, Observed&... observed) {
  (into.emplace_back(observed.signalChanged.connect(callback)), ...);
}

}  // namespace kanvel
