#pragma once
// The app's own URL scheme ("lumra:"): which opened URLs are links for the app, and the ones it was launched
// with.

#include <string>
#include <string_view>
#include <vector>

namespace lumra::desktop::shell {

bool isDeepLink(std::string_view uri);

class DeepLinks {
  public:
    // Keeps the app's links among `uris` (in order) and returns them; the first call that brings any is the
    // launch.
    std::vector<std::string> accept(const std::vector<std::string>& uris);

    // The links the app was launched with; kept for the life of the process so a reloaded page can ask again.
    const std::vector<std::string>& launchUrls() const { return launch_; }

    // Marks that the app is running without a launch link, so later links are not taken as the launch.
    void markStarted() { started_ = true; }

  private:
    std::vector<std::string> launch_;
    bool started_ = false;
};

}  // namespace lumra::desktop::shell
