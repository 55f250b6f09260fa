/*
 * Resolves the home folder and the XDG data, config and cache folders. Each folder comes from its
 * environment variable when that holds an absolute path, and otherwise from a folder under the
 * home directory.
 */
#include "user_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace lumra::desktop {
namespace {

std::string fromEnvironment(const char* name, const std::string& fallback) {
    const char* value = std::getenv(name);
    // A relative or empty value is ignored, just like an unset one.
    return value != nullptr && *value == '/' ? value : fallback;
}

}  // namespace

std::string homeFolder() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home == '/') return home;
    const passwd* entry = ::getpwuid(::getuid());
    return entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "/";
}

std::string dataHome() {
    return fromEnvironment("XDG_DATA_HOME", homeFolder() + "/.local/share");
}

std::string configHome() {
    return fromEnvironment("XDG_CONFIG_HOME", homeFolder() + "/.config");
}

std::string cacheHome() {
    return fromEnvironment("XDG_CACHE_HOME", homeFolder() + "/.cache");
}

}  // namespace lumra::desktop
