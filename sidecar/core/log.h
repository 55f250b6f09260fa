// Process-wide output of lumra-capture. Every message goes to standard error as one line; standard output is
// reserved for device-list JSON.
#pragma once

#include <string_view>

namespace lumra {

// Writes "lumra-capture: <message>\n" to standard error in one write. Warnings start with "[WARN] ".
void logErr(std::string_view message);

// Writes "lumra-capture [FAIL] <message>\n" to standard error in one write and exits with status 1.
[[noreturn]] void fail(std::string_view message);

}  // namespace lumra
