// Offline mode: clean a microphone WAV file against a system-audio WAV file.
#pragma once

#include <string>

namespace lumra {

// Ends the process: status 0 after writing outPath, status 1 (through fail) when an input is unusable.
// `enhanced` cleans with EnhancedEchoCanceller, the system file first brought to the microphone's rate.
[[noreturn]] void processFiles(const std::string& micPath, const std::string& sysPath,
                               const std::string& outPath, bool enhanced = false);

}  // namespace lumra
