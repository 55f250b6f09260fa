#pragma once
// Opening an address outside the app, with the user's default handler (GIO), never through a shell.
// Only web and mail addresses are let through: a page must not be able to open local files or start whatever
// handler some other scheme is bound to.

#include <string>

#include "lumra/outcome.h"

namespace lumra::desktop {

// Succeeds when `url` is a well-formed http:, https: or mailto: address; else the reason it must not be
// opened.
Outcome<Nothing> checkOpenable(const std::string& url);

// Hands `url` to the default handler and answers at once; an error when it is refused or no handler starts.
Outcome<Nothing> openExternal(const std::string& url);

}  // namespace lumra::desktop
