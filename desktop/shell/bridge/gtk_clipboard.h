#pragma once
// The backend's clipboard service over GTK's clipboard (main thread only).

#include "command_surface.h"

namespace lumra::desktop::shell {

class GtkClipboardService : public ClipboardService {
  public:
    Outcome<Nothing> writeText(const std::string& text) override;
};

}  // namespace lumra::desktop::shell
