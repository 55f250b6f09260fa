#include "audio/resampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace lumra {
namespace {

std::vector<float> sine(size_t n, double hz, double rate, float amplitude = 0.5f) {
    std::vector<float> out(n);
    for (size_t i = 0; i < n; ++i)
        out[i] = amplitude * static_cast<float>(std::sin(2 * M_PI * hz * i / rate));
    return out;
}

// Energy of x at `hz` (a single DFT bin over whole periods, as amplitude).
double amplitudeAt(const std::vector<float>& x, size_t begin, size_t count, double hz, double rate) {
    double re = 0, im = 0;
    for (size_t i = begin; i < begin + count; ++i) {
        re += x[i] * std::cos(2 * M_PI * hz * i / rate);
        im += x[i] * std::sin(2 * M_PI * hz * i / rate);
    }
    return 2 * std::hypot(re, im) / static_cast<double>(count);
}

std::unique_ptr<ResampledSource> resampled(const std::vector<float>& in, double from, double to) {
    return ResampledSource::create(std::make_unique<SpanSource>(in), from, to);
}

TEST(Resampler, ConvertsWithoutImagesOrAliases) {
    struct Case {
        const char* label;
        double from, to, hz;
        double above;     // a second tone, beyond the new rate's band, that must go (0: none)
        double unwanted;  // where a converter without a filter leaves an image or an alias
    };
    const Case cases[] = {
        {"16 kHz up to 48 kHz", 16000, 48000, 3000, 0, 16000 - 3000},
        {"44.1 kHz up to 48 kHz", 44100, 48000, 1000, 0, 48000 - (44100 - 1000)},
        {"48 kHz down to 16 kHz", 48000, 16000, 1000, 10000, 16000 - 10000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<float> in = sine(static_cast<size_t>(3 * c.from), c.hz, c.from);
        if (c.above > 0) {
            const std::vector<float> high = sine(in.size(), c.above, c.from, 0.3f);
            for (size_t i = 0; i < in.size(); ++i) in[i] += high[i];
        }
        auto source = resampled(in, c.from, c.to);
        ASSERT_TRUE(source);
        EXPECT_EQ(source->size(), static_cast<int64_t>(3 * c.to));
        const std::vector<float> out = readWhole(*source);
        const auto second = static_cast<size_t>(c.to);
        EXPECT_NEAR(amplitudeAt(out, second, second, c.hz, c.to), 0.5, 1e-3);
        EXPECT_LT(amplitudeAt(out, second, second, c.unwanted, c.to), 1e-4);
        if (c.above > 0) continue;
        // The converted tone against the tone made at the new rate (time-aligned: no delay).
        const std::vector<float> want = sine(out.size(), c.hz, c.to);
        double worst = 0;
        for (size_t i = second; i < 2 * second; ++i)
            worst = std::max(worst, std::abs(double{out[i]} - want[i]));
        EXPECT_LT(worst, 1e-3);
    }
}

// A sample's value depends only on its position: reads in any order, from any clone, agree bit for bit.
TEST(Resampler, ReadsAgreeWhateverTheOrder) {
    std::vector<float> in(44100 * 20);
    uint32_t seed = 3;
    for (float& x : in) {
        seed = seed * 1664525u + 1013904223u;
        x = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
    }
    auto source = resampled(in, 44100, 48000);
    ASSERT_TRUE(source);
    const std::vector<float> whole = readWhole(*source);
    auto clone = source->clone();
    for (int64_t first : {int64_t{700000}, int64_t{3}, int64_t{262143}, int64_t{959990}, int64_t{-5}}) {
        std::vector<float> part(300000);
        clone->read(first, part);
        for (size_t i = 0; i < part.size(); ++i) {
            const int64_t t = first + static_cast<int64_t>(i);
            const float expected = t >= 0 && t < source->size() ? whole[static_cast<size_t>(t)] : 0.0f;
            ASSERT_EQ(part[i], expected) << "at " << t << " reading from " << first;
        }
    }
}

TEST(Resampler, RefusesRatesThatAreNoRates) {
    std::vector<float> in(100);
    for (double bad : {0.0, -48000.0, std::nan(""), 1e12}) EXPECT_FALSE(resampled(in, bad, 48000)) << bad;
}

}  // namespace
}  // namespace lumra
