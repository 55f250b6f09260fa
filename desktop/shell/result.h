#pragma once
// A value or an error text: the shell reports failure the same way the backend does.

#include "lumra/outcome.h"

namespace lumra::desktop::shell {

template <class T>
using Result = Outcome<T>;

}  // namespace lumra::desktop::shell
