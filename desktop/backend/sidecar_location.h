#pragma once
// Where the capture tool lives: in an installed tree beside the app, else in the build tree.

#include <string>

namespace lumra::desktop {

inline constexpr char kSidecarName[] = "lumra-capture";

// The installed tree's resource folder relative to the directory of lumra-desktop.
inline constexpr char kResourceFolderFromExecutable[] = "../lib/lumra";

// The build tree's lumra-capture, fixed when the project is configured. Not checked for existence.
std::string developmentSidecarPath();

// `<canonical resource folder>/lumra-capture` when that file exists (whatever kind of file it is), else
// `fallback`. An empty `executableDir` means there is no resource folder. Never fails: a wrong answer shows
// only when the program cannot be started.
std::string locateSidecar(const std::string& executableDir, const std::string& fallback);

}  // namespace lumra::desktop
