/*
 * Formats an error number as the system's description followed by the number.
 */
#include "os_error.h"

#include <system_error>

namespace lumra::desktop {

std::string osErrorText(int errorNumber) {
    return std::system_category().message(errorNumber) + " (os error " + std::to_string(errorNumber) + ")";
}

}  // namespace lumra::desktop
