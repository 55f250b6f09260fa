#pragma once
// Which addresses the shell itself sends to or fetches from: https anywhere, plain http only on this machine.

#include <string_view>

namespace lumra::desktop::shell {

// True for https URLs, and for http URLs whose host is the loopback address (local testing and tooling).
bool isHttpsOrLoopbackUrl(std::string_view url);

}  // namespace lumra::desktop::shell
