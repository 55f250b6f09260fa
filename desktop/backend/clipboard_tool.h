#pragma once
// Setting the clipboard through a command-line tool, for when no window-toolkit clipboard was handed in
// (tests, or a build without a window): wl-copy under Wayland, else xclip, found on PATH.

#include <string>

#include "child_process.h"
#include "lumra/outcome.h"

namespace lumra::desktop {

// wl-copy when WAYLAND_DISPLAY is set, else "xclip -selection clipboard".
ChildCommand clipboardTool();

// Pipes the UTF-8 bytes of `text` into the tool and waits for it; its exit status is not looked at (the tool
// reports its own problems on the app's standard error).
Outcome<Nothing> writeClipboardThroughTool(const std::string& text);

}  // namespace lumra::desktop
