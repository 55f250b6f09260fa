/*
 * Builds, writes, removes and reads the XDG autostart desktop entry. autostartEntryText turns the
 * program path into an Exec argument through execArgument and wraps it in fixed entry text;
 * writeAutostartEntry writes that text with writeFileAtomically. autostartEnabled judges from the
 * lines of whatever file is there, not from whether this code wrote it.
 */
#include "autostart_entry.h"

#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "atomic_file.h"
#include "os_error.h"

namespace lumra::desktop {
namespace {

// Owner read and write, read for everyone else.
constexpr mode_t kDesktopEntryMode = 0644;

// Exec is split like a shell command line and "%" starts a field code; characters a shell would take
// specially need the argument quoted.
Outcome<std::string> execArgument(const std::string& program) {
    // Quote, backtick, dollar, backslash and line breaks are refused rather than escaped, as is an
    // empty path.
    if (program.empty() || program.find_first_of("\"`$\\\n\r") != std::string::npos)
        return Outcome<std::string>::failure("the program's path cannot be written into a desktop entry: " +
                                             program);
    std::string escaped;
    // Each % is doubled so that Exec does not read it as a field code: "/opt/100%/lumra" becomes
    // "/opt/100%%/lumra".
    for (char c : program) escaped += c == '%' ? std::string("%%") : std::string(1, c);
    // A path with a space or another reserved character is quoted whole: "/home/a b/lumra" becomes
    // "\"/home/a b/lumra\"".
    if (program.find_first_of(" \t'><~|&;*?#()") != std::string::npos) escaped = "\"" + escaped + "\"";
    return Outcome<std::string>::success(escaped);
}

}  // namespace

std::string autostartEntryFile(const std::string& configHome) {
    return configHome + "/autostart/com.lumra.desktop.desktop";
}

Outcome<std::string> autostartEntryText(const std::string& program) {
    auto exec = execArgument(program);
    // The failed outcome is answered as it is, carrying its error.
    if (!exec.ok()) return exec;
    return Outcome<std::string>::success(
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=Lumra\n"
        "Comment=Notice calls and record them in the background\n"
        "Exec=" +
        exec.value() + " " + kHiddenOption +
        "\n"
        "Icon=com.lumra.desktop\n"
        "Terminal=false\n"
        "NoDisplay=true\n"
        "X-GNOME-Autostart-enabled=true\n");
}

Outcome<Nothing> writeAutostartEntry(const std::string& file, const std::string& program) {
    auto text = autostartEntryText(program);
    if (!text.ok()) return Outcome<Nothing>::failure(text.error());
    auto written = writeFileAtomically(file, text.value(), kDesktopEntryMode);
    if (!written.ok()) return Outcome<Nothing>::failure("cannot write " + file + ": " + written.error());
    return succeeded();
}

Outcome<Nothing> removeAutostartEntry(const std::string& file) {
    // ENOENT means the entry is already gone, which counts as removed.
    if (::unlink(file.c_str()) != 0 && errno != ENOENT)
        return Outcome<Nothing>::failure("cannot remove " + file + ": " + osErrorText(errno));
    return succeeded();
}

bool autostartEnabled(const std::string& file) {
    std::ifstream in(file);
    // A file that is missing or cannot be opened means off.
    if (!in) return false;
    for (std::string line; std::getline(in, line);) {
        // Lines are compared whole and exactly, so "Hidden = true" or "Hidden=True" does not
        // switch the entry off; any other content means on.
        if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false") return false;
    }
    return true;
}

}  // namespace lumra::desktop
