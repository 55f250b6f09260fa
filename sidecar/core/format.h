// printf-style formatting into a std::string. Numbers in log lines follow printf's rules exactly (round half
// to even on exact binary halves, "-0.0"), which is why the printf family is used rather than streams.
#pragma once

#include <string>

namespace lumra {

std::string formatString(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace lumra
