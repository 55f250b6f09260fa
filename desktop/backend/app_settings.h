#pragma once
// The app's own settings, in one JSON file the backend owns, so that they hold before any page has loaded (a
// start in the background, the window's theme at its first paint, the service address). The file is private
// (0600) and always written whole to a temporary file that is then renamed over it, so a crash mid-write
// leaves the old settings, never half of them. Keys this version does not know are kept as they are.

#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "lumra/outcome.h"

namespace lumra::desktop {

inline constexpr char kCallPromptKey[] = "callPrompt";
inline constexpr char kNeverAskAppsKey[] = "neverAskApps";
inline constexpr char kStartAtLoginKey[] = "startAtLogin";
inline constexpr char kThemeKey[] = "theme";
inline constexpr char kServiceUrlKey[] = "serviceUrl";
inline constexpr char kRecordSourcesKey[] = "recordSources";

// <config home>/lumra/settings.json.
std::string appSettingsFile(const std::string& configHome);

// The settings as the page sees them: every known key with its value or its default, then the unknown keys
// of the file. A file that is missing, unreadable or not a JSON object gives the defaults; a known key whose
// stored value is of the wrong kind gives that key's default.
nlohmann::json readAppSettings(const std::string& file);

// Why `changes` (an object of keys to change) cannot be applied, naming the key at fault; nothing when it
// can. Unknown keys are accepted.
std::optional<std::string> appSettingsProblem(const nlohmann::json& changes);

class AppSettingsStore {
  public:
    explicit AppSettingsStore(std::string file) : file_(std::move(file)) {}

    nlohmann::json current() const;
    // Checks `changes` (appSettingsProblem), merges them into the file's settings and writes the file;
    // answers the whole object after the change. Errors: the problem, or why the file could not be written.
    Outcome<nlohmann::json> change(const nlohmann::json& changes);

  private:
    std::string file_;
    mutable std::mutex mutex_;  // one read-merge-write at a time
};

}  // namespace lumra::desktop
