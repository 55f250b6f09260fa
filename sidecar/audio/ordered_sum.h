// Threshold tests on float sums whose result must match adding the terms one by one, in order, in single
// precision. The serial sum is slow (each addition waits for the previous one), so a double-precision sum
// decides whenever it is clear of the threshold by more than the serial sum's worst-case rounding error, and
// the serial sum is computed only in the rare close cases.
#pragma once

#include <cstddef>

namespace lumra {

// Sign of (sum of term(i) for i = 0 .. count-1, serially in float) - threshold: -1, 0 or +1. The terms must
// be non-negative (squares, powers).
template <typename Term>
int compareOrderedSum(size_t count, Term term, float threshold) {
    double acc[4] = {0, 0, 0, 0};
    size_t i = 0;
    for (; i + 4 <= count; i += 4)
        for (size_t j = 0; j < 4; ++j) acc[j] += static_cast<double>(term(i + j));
    for (; i < count; ++i) acc[0] += static_cast<double>(term(i));
    const double estimate = (acc[0] + acc[1] + acc[2] + acc[3]);
    // Serial float rounding moves the sum by at most (count - 1) * 2^-24 of the exact sum; margin for the
    // rest.
    constexpr double kUnitRoundoff = 1.0 / 16777216.0;
    const double bound = static_cast<double>(count) * kUnitRoundoff * estimate * 1.01 + 1e-30;
    if (estimate + bound < threshold) return -1;
    if (estimate - bound > threshold) return 1;
    float serial = 0.0f;
    for (size_t k = 0; k < count; ++k) serial += term(k);
    return serial < threshold ? -1 : (serial > threshold ? 1 : 0);
}

}  // namespace lumra
