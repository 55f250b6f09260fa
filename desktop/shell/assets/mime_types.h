#pragma once
// Content types of the files the interface is built from, chosen by file extension.

#include <string_view>

namespace lumra::desktop::shell {

// The Content-Type for a path, with a charset for text; "application/octet-stream" when unknown.
std::string_view mimeTypeForPath(std::string_view path);

}  // namespace lumra::desktop::shell
