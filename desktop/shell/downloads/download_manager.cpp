/*
 * Follows each download the web context starts, from its start to its end. onStarted takes a
 * reference and adds an empty Active entry. onDecideDestination picks a free path in the download
 * folder or cancels, onFailed records why it failed, and onFinished drops the entry and passes a
 * DownloadReport to the reporter. The active_ map is the only state these handlers share. Paths
 * already given to running downloads count as taken when the next destination is chosen.
 */
#include "downloads/download_manager.h"

#include <glib/gstdio.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "downloads/download_names.h"

namespace lumra::desktop::shell {
namespace {

namespace fs = std::filesystem;

// Mode for a download folder that has to be created, and for any of its missing parents.
constexpr int kFolderMode = 0755;

// "~/Downloads" rather than the full path when the folder lies in the home folder.
std::string shownFolder(const fs::path& folder) {
    // lexically_relative compares the text only and follows no links, so a result starting with
    // ".." means the folder lies outside home. With home /home/u, "/home/u/Downloads" gives
    // "~/Downloads", while "/tmp" gives "../../tmp" and stays in full.
    const fs::path home = g_get_home_dir();
    const auto relative = folder.lexically_relative(home);
    if (!home.empty() && !relative.empty() && *relative.begin() != "..")
        return (fs::path("~") / relative).string();
    return folder.string();
}

bool occupied(const fs::path& path) {
    // The error code keeps symlink_status from throwing. On an error other than absence the type
    // is none, not not_found, so a path that cannot be checked counts as occupied.
    std::error_code ec;
    // A dangling link is in the way too: saving through it would write elsewhere.
    return fs::symlink_status(path, ec).type() != fs::file_type::not_found;
}

}  // namespace

// Holds its own reference on the context until the destructor, and passes this as user data so
// handlers can later be disconnected by data.
DownloadManager::DownloadManager(WebKitWebContext* context, Reporter report)
    : context_(WEBKIT_WEB_CONTEXT(g_object_ref(context))), report_(std::move(report)) {
    g_signal_connect(context_, "download-started", G_CALLBACK(onStarted), this);
}

DownloadManager::~DownloadManager() {
    // Disconnecting first keeps a download that starts during teardown away from this object.
    // Downloads still running lose their handlers and their reference, and are never reported.
    g_signal_handlers_disconnect_by_data(context_, this);
    for (auto& [download, active] : active_) {
        g_signal_handlers_disconnect_by_data(download, this);
        g_object_unref(download);
    }
    g_object_unref(context_);
}

// Entries whose destination is not decided yet have an empty path, so they never match a real
// candidate.
bool DownloadManager::reserved(const fs::path& path) const {
    for (const auto& [download, active] : active_) {
        if (active.path == path) return true;
    }
    return false;
}

void DownloadManager::onStarted(WebKitWebContext*, WebKitDownload* download, gpointer self) {
    auto* m = static_cast<DownloadManager*>(self);
    // This reference keeps the download alive until onFinished or the destructor releases it.
    // emplace leaves an existing entry for the same pointer as it is.
    m->active_.emplace(WEBKIT_DOWNLOAD(g_object_ref(download)), Active{});
    g_signal_connect(download, "decide-destination", G_CALLBACK(onDecideDestination), self);
    g_signal_connect(download, "failed", G_CALLBACK(onFailed), self);
    g_signal_connect(download, "finished", G_CALLBACK(onFinished), self);
}

gboolean DownloadManager::onDecideDestination(WebKitDownload* download, gchar* suggested, gpointer self) {
    auto* m = static_cast<DownloadManager*>(self);
    // operator[] adds an empty entry for a download not yet in the map, so the steps below always
    // have one to fill.
    auto& active = m->active_[download];
    // A null or empty suggestion, or one that is all dots and spaces, becomes "download".
    active.name = safeFileName(suggested ? suggested : "");
    const auto folder = downloadFolder(g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD), g_get_home_dir());
    // errno is read at once, before strerror and the string building can change it.
    if (g_mkdir_with_parents(folder.c_str(), kFolderMode) != 0) {
        const int error = errno;
        active.failure =
            "the folder " + shownFolder(folder) + " cannot be used (" + std::strerror(error) + ")";
        // The reason is set before cancelling, so onFailed keeps it and ignores the error that
        // comes with the cancel.
        webkit_download_cancel(download);
        return TRUE;
    }
    // Two downloads of the same name may both be running before either file exists: names handed out to
    // running downloads count as taken.
    active.path = freeDestination(folder, active.name,
                                  [m](const fs::path& path) { return m->reserved(path) || occupied(path); });
    // The name follows the chosen path: if "notes.csv" is taken, the report says "notes (2).csv".
    active.name = active.path.filename().string();
    // g_filename_to_uri returns null for a path that is not absolute, for example when there is no
    // home folder and the folder is just "Downloads".
    gchar* uri = g_filename_to_uri(active.path.c_str(), nullptr, nullptr);
    if (!uri) {
        active.failure = "its name cannot be used here";
        // Clearing the path frees the reserved name for the next download.
        active.path.clear();
        webkit_download_cancel(download);
        return TRUE;
    }
    // With overwriting refused, WebKit fails the download rather than replace a file that appeared
    // after the check.
    webkit_download_set_allow_overwrite(download, FALSE);
    webkit_download_set_destination(download, uri);
    g_free(uri);
    return TRUE;
}

void DownloadManager::onFailed(WebKitDownload* download, GError* error, gpointer self) {
    auto& active = static_cast<DownloadManager*>(self)->active_[download];
    // Only the first reason is kept, so a failure set at the decide step survives.
    if (!active.failure.empty()) return;
    std::string reason = error && error->message && *error->message ? error->message : "unknown error";
    while (!reason.empty() && (reason.back() == '.' || reason.back() == ' ')) reason.pop_back();
    active.failure = reason;
}

void DownloadManager::onFinished(WebKitDownload* download, gpointer self) {
    auto* m = static_cast<DownloadManager*>(self);
    const auto found = m->active_.find(download);
    if (found == m->active_.end()) return;
    // The entry is copied before erase destroys it. The reporter is called last, after the map and
    // the handlers are already cleaned up.
    const Active active = found->second;
    m->active_.erase(found);
    g_signal_handlers_disconnect_by_data(download, self);
    g_object_unref(download);

    DownloadReport report;
    // A download cancelled before it got a name is reported as "the download".
    report.name = active.name.empty() ? "the download" : active.name;
    if (active.failure.empty()) {
        report.saved = true;
        report.path = active.path;
        report.message = "Saved “" + report.name + "” to " + shownFolder(active.path.parent_path()) + ".";
    } else {
        report.error = active.failure;
        report.message = "Couldn’t save “" + report.name + "”: " + active.failure + ".";
    }
    m->report_(report);
}

}  // namespace lumra::desktop::shell
