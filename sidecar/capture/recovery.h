// The recovery of an interrupted recording: its journal turned into the files the finish would have written.
#pragma once

#include <string>

#include "lumra/outcome.h"

namespace lumra {

// Reads the journal of `outPath` (see journalPath), runs the finish with the options the recording had, and
// removes the journal only once the files are on disk. Fails with "cannot recover <outPath>: <reason>";
// the journal then stays.
Outcome<Nothing> recoverRecording(const std::string& outPath);

}  // namespace lumra
