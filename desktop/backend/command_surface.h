#pragma once
// The backend's command surface: the one entry point through which the shell (or a test) runs a command.
// Knows nothing of the window; the shell hands in the few services that only it can provide.

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "json_decode.h"
#include "lumra/outcome.h"

namespace lumra::desktop {

// Writes text to the system clipboard. Filled in by the shell with the window toolkit's clipboard.
class ClipboardService {
  public:
    virtual ~ClipboardService() = default;
    virtual Outcome<Nothing> writeText(const std::string& text) = 0;
};

// Exactly one answer per request: a JSON result, or a plain error string.
struct CommandReply {
    bool ok = false;
    std::string payload;  // ok: the result as JSON text ("null" for nothing); else the error string
};

struct CommandSurfaceOptions {
    std::string executableDir;  // directory of the running lumra-desktop (for the resource folder)
    ClipboardService* clipboard = nullptr;  // not owned; may be null (then a clipboard tool is run)
    // lumra-capture to run when the resource folder has none; empty means the build tree's (the usual case).
    std::string developmentSidecar;
    // How long a secret command waits for the keyring before it gives up with an error.
    std::chrono::milliseconds secretStoreTimeout{10000};
};

class CommandSurface {
  public:
    explicit CommandSurface(CommandSurfaceOptions options);
    ~CommandSurface();
    CommandSurface(const CommandSurface&) = delete;
    CommandSurface& operator=(const CommandSurface&) = delete;

    // Matches `name` exactly, decodes `argsJson` (a JSON object; empty text means no arguments), runs the
    // body.
    CommandReply invoke(const std::string& name, const std::string& argsJson);
    // The same with the arguments already decoded (null for none), as the bridge hands them over.
    CommandReply invoke(const std::string& name, DecodedJson args);

  private:
    template <class Decode>
    CommandReply run(const std::string& name, Decode&& decode);

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace lumra::desktop
