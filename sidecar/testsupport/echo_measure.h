// How much echo a cleaned microphone track keeps, measured against the raw microphone it was made from.
//
// The recording is cut into 10 ms blocks. A block of the microphone can hold echo when the system track (what
// the far end played) was active at any time the echo path can bring into it: from `delay.max + tail` before
// down to `delay.min` before. The near end's activity comes from its known signal, located in the microphone
// track. Far-end-only blocks can hold echo and have no near-end activity within `margin`; near-end-only
// blocks have near-end activity and no possible echo within `margin`.
//   reduction   = raw energy / cleaned energy over the far-end-only blocks (dB)
//   near change = cleaned energy / raw energy over the near-end-only blocks (dB)
//   near in double talk = how much of the near end's own signal the cleaned track keeps where both talk: its
//                 projection on the near end's signal, over the raw track's (dB)
// Only blocks from `from` seconds on are counted.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace lumra::material {

struct EchoGeometry {
    double minDelay = 0.0;  // seconds
    double maxDelay = 0.3;
    double tail = 0.05;    // how long the path rings after its delay
    double margin = 0.25;  // kept free of the other talker around a counted block
    double from = 0.0;     // seconds into the recording where counting starts
};

// Which 10 ms blocks of a recording count for what.
struct BlockClasses {
    double rate = 0;
    std::vector<uint8_t> farOnly;
    std::vector<uint8_t> nearOnly;
    std::vector<uint8_t> doubleTalk;  // near-end activity and possible echo
    double farOnlySeconds() const;
    double nearOnlySeconds() const;
};

struct EchoFigures {
    std::optional<double> reductionDb;         // none without far-end-only blocks holding sound
    std::optional<double> nearChangeDb;        // none without near-end-only blocks
    std::optional<double> nearInDoubleTalkDb;  // none without double talk
};

constexpr double kBlockSeconds = 0.01;

// `near` holds the near end's signal placed where it is heard in the microphone (zeros elsewhere); `system`
// is the system track of the same recording.
BlockClasses classify(std::span<const float> system, std::span<const float> near, size_t micLength,
                      double rate, const EchoGeometry& geometry);

EchoFigures measureEcho(std::span<const float> raw, std::span<const float> cleaned,
                        std::span<const float> near, const BlockClasses& classes);

// Mean energy of a track's blocks in each class (0 for a class without blocks).
struct ClassEnergies {
    double farOnly = 0;
    double nearOnly = 0;
};
ClassEnergies classEnergies(std::span<const float> x, const BlockClasses& classes);

// The echo delays (seconds) found in a recording: GCC-PHAT of 2 s windows of the microphone against the
// system track from `longest` seconds before to 0.1 s after, one a second; the shortest and the longest, none
// without any.
struct DelayRange {
    double shortest;
    double longest;
};
std::optional<DelayRange> echoDelayRange(std::span<const float> mic, std::span<const float> system,
                                         double rate, double longest);

// The lag at which `pattern` is found in `signal` (signal[t] ~ pattern[t - lag]), by GCC-PHAT over the whole
// of both with the edges faded; none when nothing stands out.
std::optional<int64_t> locate(std::span<const float> signal, std::span<const float> pattern);

}  // namespace lumra::material
