#pragma once
// The backend's clipboard service over GTK's clipboard. Commands run on a worker thread, and GTK may only be
// touched from the main thread: the write is handed to it and waited for.

#include <chrono>

#include "command_surface.h"

namespace lumra::desktop::shell {

class GtkClipboardService : public ClipboardService {
  public:
    Outcome<Nothing> writeText(const std::string& text) override;

  private:
    // A main thread that is itself waiting (for the worker, at shutdown) must not hang the command forever.
    static constexpr std::chrono::seconds kMainThreadWait{5};
};

}  // namespace lumra::desktop::shell
