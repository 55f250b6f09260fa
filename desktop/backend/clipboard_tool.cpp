/*
 * Chooses the clipboard tool from the session's environment and pipes the text into it.
 */
#include "clipboard_tool.h"

#include <cstdlib>

namespace lumra::desktop {

ChildCommand clipboardTool() {
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // An empty WAYLAND_DISPLAY counts as unset, so xclip is used.
    if (wayland != nullptr && *wayland != '\0') return {"wl-copy", {}, true};
    return {"xclip", {"-selection", "clipboard"}, true};
}

Outcome<Nothing> writeClipboardThroughTool(const std::string& text) {
    return runFeedingInput(clipboardTool(), text);
}

}  // namespace lumra::desktop
