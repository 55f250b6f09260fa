#pragma once
// Display text of an operating-system error number, as every command shows it.

#include <string>

namespace lumra::desktop {

// "<description> (os error <n>)", e.g. "No such file or directory (os error 2)".
std::string osErrorText(int errorNumber);

}  // namespace lumra::desktop
