#pragma once
// "Start Lumra when I log in": the XDG autostart entry that the session starts at login, running the app in
// the background (no window, watching for calls).

#include <string>

#include "lumra/outcome.h"

namespace lumra::desktop {

inline constexpr char kHiddenOption[] = "--hidden";

// <config home>/autostart/com.lumra.desktop.desktop.
std::string autostartEntryFile(const std::string& configHome);

// The entry's text: `program` (an absolute path, or a name looked up on PATH) started with --hidden, quoted
// as a desktop entry's Exec key needs. Refuses a path that Exec cannot carry (quotes, $, \, line breaks).
Outcome<std::string> autostartEntryText(const std::string& program);

// Writes the entry (atomically, 0644 like any desktop entry) or removes it; removing a missing one succeeds.
Outcome<Nothing> writeAutostartEntry(const std::string& file, const std::string& program);
Outcome<Nothing> removeAutostartEntry(const std::string& file);

// Whether the session will start the app at login: the entry exists and is not switched off (Hidden=true, or
// a desktop's own X-GNOME-Autostart-enabled=false).
bool autostartEnabled(const std::string& file);

}  // namespace lumra::desktop
