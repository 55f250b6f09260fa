// Offline mode: clean a microphone WAV file against a system-audio WAV file.
#pragma once

#include <string>

namespace lumra {

// Ends the process: status 0 after writing outPath, status 1 (through fail) when an input is unusable.
[[noreturn]] void processFiles(const std::string& micPath, const std::string& sysPath,
                               const std::string& outPath);

}  // namespace lumra
