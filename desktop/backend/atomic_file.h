#pragma once
// Replacing a small file whole: the bytes go to a temporary file beside it, which is then renamed over it,
// so a reader (or a crash) sees the old content or the new, never a mix.

#include <sys/types.h>

#include <string>

#include "lumra/outcome.h"

namespace lumra::desktop {

// Creates the parent folders when missing (0700). Errors are the reason alone.
Outcome<Nothing> writeFileAtomically(const std::string& path, const std::string& bytes, mode_t mode);

}  // namespace lumra::desktop
