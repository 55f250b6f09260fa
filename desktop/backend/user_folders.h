#pragma once
// The user's base folders by the XDG base-directory rules: a variable counts only when it holds an absolute
// path, else the folder under the home directory is used.

#include <string>

namespace lumra::desktop {

// $HOME when it is an absolute path, else the home from the password database ("/" when there is none).
std::string homeFolder();
// $XDG_DATA_HOME, else <home>/.local/share.
std::string dataHome();
// $XDG_CONFIG_HOME, else <home>/.config.
std::string configHome();
// $XDG_CACHE_HOME, else <home>/.cache.
std::string cacheHome();

}  // namespace lumra::desktop
