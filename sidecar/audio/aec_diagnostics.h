// The echo canceller's one-line run summary: its format, and the append to ~/.lumra-aec.log.
#pragma once

#include <string>
#include <vector>

#include "audio/echo_canceller.h"

namespace lumra {

// The "[aec] ..." line (without the "lumra-capture: " prefix). The mean squares are those of the microphone
// as it came in and of the cleaned candidate, kept or not.
std::string formatAecLine(const std::vector<Seg>& segs, double sampleRate, bool applied,
                          const EchoCounters& counters, float originalMeanSquare, float cleanedMeanSquare);

// Appends line + "\n" to ".lumra-aec.log" in the home directory ($HOME), a file private to the user (0600).
// Failures are silent.
void appendAecLog(const std::string& line);

}  // namespace lumra
