// Comparison driver: cleans a microphone WAV file against a system WAV file with Debian's
// libwebrtc-audio-processing, the way a realtime application uses it: 10 ms frames, the far end through the
// reverse stream, its echo canceller with the extended filter and delay-agnostic delay tracking, high
// suppression. No noise suppression, gain control or high-pass filter, so only echo is taken out.
//
//   lumra-bench-webrtc mic.wav sys.wav out.wav
#include <webrtc/modules/audio_processing/include/audio_processing.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "audio/wav.h"

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: lumra-bench-webrtc mic.wav sys.wav out.wav\n");
        return 2;
    }
    auto mic = lumra::readWav16(argv[1]);
    auto sys = lumra::readWav16(argv[2]);
    if (!mic || !sys) {
        std::fprintf(stderr, "lumra-bench-webrtc: cannot read the input files\n");
        return 1;
    }
    const int rate = static_cast<int>(mic->rate);
    const size_t frame = static_cast<size_t>(rate / 100);

    webrtc::Config config;
    config.Set<webrtc::ExtendedFilter>(new webrtc::ExtendedFilter(true));
    config.Set<webrtc::DelayAgnostic>(new webrtc::DelayAgnostic(true));
    std::unique_ptr<webrtc::AudioProcessing> apm(webrtc::AudioProcessing::Create(config));
    apm->high_pass_filter()->Enable(false);
    apm->echo_cancellation()->enable_drift_compensation(false);
    apm->echo_cancellation()->set_suppression_level(webrtc::EchoCancellation::kModerateSuppression);
    if (apm->echo_cancellation()->Enable(true) != webrtc::AudioProcessing::kNoError) {
        std::fprintf(stderr, "lumra-bench-webrtc: cannot enable the echo canceller\n");
        return 1;
    }
    const webrtc::StreamConfig stream(rate, 1);

    const size_t n = mic->samples.size();
    std::vector<float> out(n, 0.0f), near(frame), far(frame), farOut(frame), clean(frame);
    for (size_t t = 0; t + frame <= n; t += frame) {
        for (size_t i = 0; i < frame; ++i) {
            near[i] = mic->samples[t + i];
            far[i] = t + i < sys->samples.size() ? sys->samples[t + i] : 0.0f;
        }
        const float* farIn[] = {far.data()};
        float* farDest[] = {farOut.data()};
        const float* nearIn[] = {near.data()};
        float* nearDest[] = {clean.data()};
        if (apm->ProcessReverseStream(farIn, stream, stream, farDest) != webrtc::AudioProcessing::kNoError) {
            std::fprintf(stderr, "lumra-bench-webrtc: reverse stream failed\n");
            return 1;
        }
        apm->set_stream_delay_ms(0);
        if (apm->ProcessStream(nearIn, stream, stream, nearDest) != webrtc::AudioProcessing::kNoError) {
            std::fprintf(stderr, "lumra-bench-webrtc: stream failed\n");
            return 1;
        }
        std::copy(clean.begin(), clean.end(), out.begin() + static_cast<long>(t));
    }
    lumra::writeWav16(out, mic->rate, argv[3]);
    return 0;
}
