// How the finish pipeline and the offline mode drive an echo canceller over a recording too long to hold in
// memory. The tracks come as SampleSources (random access, as many reads as needed); the cleaned microphone
// goes out through a SampleSink, in order, a block at a time. The caller calls analyse() once, then replay()
// as often as it needs the cleaned track again (the finish needs it twice: to measure its levels, then to
// write it). A canceller holds no whole track: its memory is bounded whatever the recording's length.
#pragma once

#include <memory>

#include "audio/sample_source.h"

namespace lumra {

class StreamingEchoCanceller {
  public:
    virtual ~StreamingEchoCanceller() = default;

    // Everything that needs the whole recording (delay plan, adaptation, whether the result is kept), and
    // the cleaned microphone: mic.size() samples handed to `cleaned` in ascending order. Prints the
    // canceller's "[aec]" line (and appends it to ~/.lumra-aec.log), except when the input is too short for
    // the canceller. True when the cleaned samples are the result; false when the microphone is to be used as
    // it came in (`cleaned` may then have received any part of the track, or nothing).
    virtual bool analyse(SampleSource& mic, SampleSource& reference, double sampleRate,
                         const SampleSink& cleaned) = 0;

    // After analyse() answered true, with the same sources: the same cleaned samples again, bit for bit, in
    // ascending order.
    virtual void replay(SampleSource& mic, SampleSource& reference, const SampleSink& cleaned) = 0;
};

// EchoCanceller; none when its transforms cannot be planned.
std::unique_ptr<StreamingEchoCanceller> makeDefaultCanceller();

// EnhancedEchoCanceller: replay() runs its output pass again from the filter analyse() kept.
std::unique_ptr<StreamingEchoCanceller> makeEnhancedCanceller();

}  // namespace lumra
