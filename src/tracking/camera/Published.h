#pragma once

#include "settings/Observable.h"

namespace kanvel {

// The camera's observable state: a value that notifies only on a real change.
template <class T>
using Published = Observable<T>;

}  // namespace kanvel
