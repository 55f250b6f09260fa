// Threshold tests on float sums whose outcome must match adding the terms one by one, in index order, in
// single precision. That serial sum is slow (each addition waits for the previous one), so a vectorisable
// estimate decides whenever it is clear of the threshold by more than the worst-case rounding of both sums,
// and the serial sum is computed only in the rare close cases.
#pragma once

#include <cstddef>
#include <span>

namespace lumra {

namespace detail {

constexpr double kUnitRoundoff = 1.0 / 16777216.0;  // 2^-24
constexpr size_t kLanes = 8;

// Sign of (serial float sum of term(x) over xs) - threshold; terms must be non-negative.
template <typename Term>
int compareOrderedSum(std::span<const float> xs, Term term, float threshold) {
    float lane[kLanes] = {0, 0, 0, 0, 0, 0, 0, 0};
    size_t i = 0;
    for (; i + kLanes <= xs.size(); i += kLanes)
        for (size_t j = 0; j < kLanes; ++j) lane[j] += term(xs[i + j]);
    double estimate = 0.0;
    for (float v : lane) estimate += v;
    for (; i < xs.size(); ++i) estimate += term(xs[i]);
    // Serial float rounding moves a sum of n non-negative terms by at most n * 2^-24 of it, the lane sums by
    // less; twice that plus a margin covers both.
    const double bound = 2.2 * static_cast<double>(xs.size() + kLanes) * kUnitRoundoff * estimate + 1e-30;
    if (estimate + bound < threshold) return -1;
    if (estimate - bound > threshold) return 1;
    float serial = 0.0f;
    for (float x : xs) serial += term(x);
    return serial < threshold ? -1 : (serial > threshold ? 1 : 0);
}

}  // namespace detail

// Sign of (terms[0] + terms[1] + ... serially in float) - threshold: -1, 0 or +1. Terms must be non-negative.
inline int compareOrderedSum(std::span<const float> terms, float threshold) {
    return detail::compareOrderedSum(
        terms, [](float x) { return x; }, threshold);
}

// The same for the sum of the squares x[i] * x[i].
inline int compareOrderedSumOfSquares(std::span<const float> xs, float threshold) {
    return detail::compareOrderedSum(
        xs, [](float x) { return x * x; }, threshold);
}

}  // namespace lumra
