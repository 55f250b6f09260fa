#pragma once
// Turning bytes from child processes and the file system into text for the interface.

#include <string>
#include <string_view>

namespace lumra::desktop {

// Decodes UTF-8, replacing each maximal invalid subsequence with U+FFFD, so the result is always valid UTF-8.
std::string lossyUtf8(std::string_view bytes);

// Removes Unicode white space (the White_Space property) from both ends of valid UTF-8 text.
std::string trimUnicodeWhitespace(std::string_view text);

// Whether `bytes` is entirely valid UTF-8.
bool isValidUtf8(std::string_view bytes);

}  // namespace lumra::desktop
