#pragma once
// Saves what the page downloads (exports made from object addresses, the recording) into the user's download
// folder without overwriting anything, and reports each download's end: where it was saved, or why not.

#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>

namespace lumra::desktop::shell {

struct DownloadReport {
    bool saved = false;
    std::string name;            // the file's name as saved (or as it would have been)
    std::filesystem::path path;  // where it was saved; empty when it was not
    std::string error;           // why it was not saved
    std::string message;         // one sentence for the user
};

class DownloadManager {
  public:
    using Reporter = std::function<void(const DownloadReport&)>;

    // Handles every download the context starts. Reports run on the main thread.
    DownloadManager(WebKitWebContext* context, Reporter report);
    ~DownloadManager();
    DownloadManager(const DownloadManager&) = delete;
    DownloadManager& operator=(const DownloadManager&) = delete;

  private:
    struct Active {
        std::string name;
        std::filesystem::path path;  // the destination handed to WebKit; empty until decided
        std::string failure;         // set when the download failed (or was refused here)
    };

    static void onStarted(WebKitWebContext*, WebKitDownload* download, gpointer self);
    static gboolean onDecideDestination(WebKitDownload* download, gchar* suggested, gpointer self);
    static void onFailed(WebKitDownload* download, GError* error, gpointer self);
    static void onFinished(WebKitDownload* download, gpointer self);

    bool reserved(const std::filesystem::path& path) const;

    WebKitWebContext* context_;
    Reporter report_;
    std::map<WebKitDownload*, Active> active_;  // each holds a reference on its download
};

}  // namespace lumra::desktop::shell
