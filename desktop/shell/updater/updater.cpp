/*
 * Checks for and installs updates to the running app. check fetches the update description from
 * the configured endpoint, reads this platform's entry and reports it only when its version is
 * newer than the running one. downloadAndInstall refuses copies the app cannot or should not
 * replace, downloads the package, verifies its minisign signature with the configured key,
 * requires the signed trusted comment to name exactly the offered, newer version, and only then
 * installs it. The JSON helpers render an offered update or the package-manager case as compact
 * text.
 */
#include "updater/updater.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "updater/http_fetch.h"
#include "updater/minisign.h"
#include "updater/package_installer.h"
#include "updater/update_manifest.h"
#include "updater/version.h"

namespace lumra::desktop::shell {
namespace {

namespace fs = std::filesystem;

// Descriptions are capped at 1 MiB and 60 s; packages at 512 MiB and 30 minutes.
constexpr std::size_t kMaxDescriptionBytes = std::size_t{1} << 20;
constexpr long kDescriptionTimeoutSeconds = 60;
constexpr std::size_t kMaxPackageBytes = std::size_t{512} << 20;
constexpr long kPackageTimeoutSeconds = 30 * 60;
constexpr long kHttpNoContent = 204;
// Only the distribution's package manager installs under /usr; a copy there is never replaced by the app.
constexpr std::string_view kSystemPrefix = "/usr";

// Installing `target` means creating a file in its folder (or the nearest folder that exists) and renaming
// it.
bool mayWriteBeside(const fs::path& target) {
    std::error_code ec;
    auto dir = target.parent_path();
    while (!fs::exists(dir, ec) && dir != dir.parent_path()) dir = dir.parent_path();
    // AT_EACCESS checks the effective user and group, the ones the later create and rename run as;
    // both write and search rights are needed.
    return ::faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

std::string jsonText(const nlohmann::json& value) {
    // Compact output; invalid UTF-8 in a string is replaced rather than throwing.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The trusted comment of a package's signature is "lumra <version>": the version is signed with the package,
// so a description cannot pass off an old (vulnerable) package as a new one.
constexpr std::string_view kSignedVersionPrefix = "lumra ";

// Succeeds when the package is signed as `offered`, and that is newer than `running`; else fails with why
// not.
Outcome<Nothing> checkSignedVersion(std::string_view trustedComment, const std::string& offered,
                                    const std::string& running) {
    using R = Outcome<Nothing>;
    if (!trustedComment.starts_with(kSignedVersionPrefix))
        return R::failure("its signature names no version (trusted comment \"" + std::string(trustedComment) +
                          "\")");
    const std::string signedVersion(trustedComment.substr(kSignedVersionPrefix.size()));
    const auto parsedSigned = parseVersion(signedVersion);
    const auto parsedOffered = parseVersion(offered);
    // Both the parsed and the literal versions must match: "1.0.0+build.5" compares equal to
    // "1.0.0" but is still refused, because the text differs.
    if (!parsedSigned || !parsedOffered || compareVersions(*parsedSigned, *parsedOffered) != 0 ||
        signedVersion != offered)
        return R::failure("the package is signed as version " + signedVersion + ", not " + offered);
    const auto parsedRunning = parseVersion(running);
    // A package signed as the running version or an older one is refused, so installing it cannot
    // go backwards.
    if (!parsedRunning || compareVersions(*parsedSigned, *parsedRunning) <= 0)
        return R::failure("version " + signedVersion + " is not newer than the running " + running);
    return succeeded();
}

}  // namespace

Updater::Updater(UpdaterSettings settings) : settings_(std::move(settings)) {}

bool Updater::updatesFromPackageManager() const {
    const auto& root = settings_.installRoot;
    if (root.empty()) return false;
    std::error_code ec;
    const auto resolved = fs::weakly_canonical(root, ec);
    // Symlinks are resolved when possible, so a root that points at /usr counts; if resolving
    // fails, the path is only normalised.
    if ((ec ? root.lexically_normal() : resolved) == fs::path(kSystemPrefix)) return true;
    // Also true when any package file's folder cannot be written, since installPackage would fail
    // there.
    return !std::all_of(kPackageFiles.begin(), kPackageFiles.end(),
                        [&](std::string_view file) { return mayWriteBeside(root / file); });
}

Outcome<std::optional<AvailableUpdate>> Updater::check() const {
    using R = Outcome<std::optional<AvailableUpdate>>;
    if (settings_.endpoint.empty() || settings_.publicKey.empty()) {
        return R::failure("updates are not configured in this build");
    }
    const auto current = parseVersion(settings_.currentVersion);
    if (!current)
        return R::failure("the running version is not a release version: " + settings_.currentVersion);
    auto response =
        httpGet(settings_.endpoint, {kMaxDescriptionBytes, kDescriptionTimeoutSeconds}, settings_.userAgent);
    if (!response.ok()) return R::failure(response.error());
    // A 204 answer means the endpoint has no update to offer.
    if (response.value().status == kHttpNoContent) return R::success(std::nullopt);
    auto manifest = parseUpdateManifest(response.value().body, settings_.platform);
    if (!manifest.ok()) return R::failure(manifest.error());
    const auto offered = parseVersion(manifest.value().version);
    if (!offered)
        return R::failure("update description has an unreadable version: " + manifest.value().version);
    // An offer that is not newer, including the same version, is reported as no update rather than
    // an error.
    if (compareVersions(*offered, *current) <= 0) return R::success(std::nullopt);
    auto& m = manifest.value();
    return R::success(
        AvailableUpdate{m.version, settings_.currentVersion, m.notes, m.date, m.url, m.signature});
}

Outcome<Nothing> Updater::downloadAndInstall(const AvailableUpdate& update) const {
    using R = Outcome<Nothing>;
    if (settings_.installRoot.empty())
        return R::failure("updates can only be installed into an installed copy of the app");
    // Checked here as well, so a call made without first asking updatesFromPackageManager still
    // does not write into such a copy.
    if (updatesFromPackageManager()) return R::failure(std::string(kUpdatesFromPackageManager));
    const auto key = parseMinisignPublicKey(settings_.publicKey);
    if (!key.ok()) return R::failure("the built-in update key is unusable: " + key.error());
    auto package = httpGet(update.url, {kMaxPackageBytes, kPackageTimeoutSeconds}, settings_.userAgent);
    if (!package.ok()) return R::failure(package.error());
    // The signature text comes from the description and the key from the settings; the body is
    // checked in memory before anything is written.
    const auto verified = verifyMinisign(key.value(), update.signature, package.value().body);
    if (!verified.ok()) return R::failure("update " + update.version + " rejected: " + verified.error());
    const auto signedAs = checkSignedVersion(verified.value(), update.version, settings_.currentVersion);
    if (!signedAs.ok()) return R::failure("update " + update.version + " rejected: " + signedAs.error());
    // The bytes that were verified are the ones installed; nothing is fetched again.
    const auto installed = installPackage(settings_.installRoot, package.value().body);
    if (!installed.ok())
        return R::failure("update " + update.version + " not installed: " + installed.error());
    return succeeded();
}

std::string availableUpdateJson(const AvailableUpdate& update) {
    return jsonText({{"version", update.version},
                     {"currentVersion", update.currentVersion},
                     {"notes", update.notes},
                     {"date", update.date}});
}

std::string packageManagerJson(const std::string& currentVersion) {
    return jsonText({{"updatesFrom", "packageManager"}, {"currentVersion", currentVersion}});
}

std::string currentUpdatePlatform() {
#if defined(__x86_64__)
    // The platform name is fixed at compile time from the target architecture and selects the
    // entry in the update description.
    return "linux-x86_64";
#elif defined(__aarch64__)
    return "linux-aarch64";
#else
    return "linux-unknown";
#endif
}

}  // namespace lumra::desktop::shell
