#pragma once
// Self-update: asks the configured endpoint for the newest version, downloads its package, verifies the
// minisign signature against the configured public key, and only then installs it (effective at the next
// launch). Blocking: the app runs these on a worker thread. Holds no mutable state, so calls may overlap
// safely.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "lumra/outcome.h"

namespace lumra::desktop::shell {

struct UpdaterSettings {
    std::string endpoint;               // update description URL; empty when this build has none
    std::string publicKey;              // minisign public key; empty when this build has none
    std::string currentVersion;         // the running version
    std::string platform;               // key of this platform's entry in the description
    std::filesystem::path installRoot;  // where bin/ and lib/ live; empty when not running from an install
    std::string userAgent;
};

struct AvailableUpdate {
    std::string version;
    std::string currentVersion;
    std::string notes;
    std::string date;
    std::string url;
    std::string signature;
};

// The answer when the installed files are the system package manager's to replace.
inline constexpr std::string_view kUpdatesFromPackageManager =
    "updates come from the system's package manager";

class Updater {
  public:
    explicit Updater(UpdaterSettings settings);

    // True when an installed copy must not replace its own files: it lives under /usr (where only the package
    // manager installs), or this user cannot write where its files go. Asked afresh on every call.
    bool updatesFromPackageManager() const;

    // nullopt when the endpoint has nothing newer (HTTP 204, or a version not above the running one).
    Outcome<std::optional<AvailableUpdate>> check() const;

    // Downloads, verifies, installs; else fails with why nothing was installed (without downloading anything
    // when the package manager owns the files).
    Outcome<Nothing> downloadAndInstall(const AvailableUpdate& update) const;

    const UpdaterSettings& settings() const { return settings_; }

  private:
    UpdaterSettings settings_;
};

// The result of the bridge's updater check: {"version","currentVersion","notes","date"}.
std::string availableUpdateJson(const AvailableUpdate& update);

// The bridge's check result for a package-managed install: {"updatesFrom":"packageManager","currentVersion"}.
std::string packageManagerJson(const std::string& currentVersion);

// The key of this machine's entry in update descriptions, e.g. "linux-x86_64".
std::string currentUpdatePlatform();

}  // namespace lumra::desktop::shell
