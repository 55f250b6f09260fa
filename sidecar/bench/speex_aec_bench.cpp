// Comparison driver: cleans a microphone WAV file against a system WAV file with Debian's libspeexdsp, the
// way a realtime application uses it: its adaptive echo canceller on 10 ms frames, then its preprocessor's
// residual echo suppression (noise suppression off, so only echo is taken out).
//
//   lumra-bench-speex mic.wav sys.wav out.wav [filterSeconds]   (default 0.65 s: 250 ms delay + 400 ms room)
#include <speex/speex_echo.h>
#include <speex/speex_preprocess.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "audio/wav.h"

namespace {

int16_t toPcm(float v) {
    return static_cast<int16_t>(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767.0f));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: lumra-bench-speex mic.wav sys.wav out.wav [filterSeconds]\n");
        return 2;
    }
    auto mic = lumra::readWav16(argv[1]);
    auto sys = lumra::readWav16(argv[2]);
    if (!mic || !sys) {
        std::fprintf(stderr, "lumra-bench-speex: cannot read the input files\n");
        return 1;
    }
    const double filterSeconds = argc > 4 ? std::atof(argv[4]) : 0.65;
    int rate = static_cast<int>(mic->rate);
    const int frame = rate / 100;
    const int filterLength = static_cast<int>(std::lround(filterSeconds * rate / frame)) * frame;

    SpeexEchoState* echo = speex_echo_state_init(frame, filterLength);
    speex_echo_ctl(echo, SPEEX_ECHO_SET_SAMPLING_RATE, &rate);
    SpeexPreprocessState* pre = speex_preprocess_state_init(frame, rate);
    int off = 0;
    speex_preprocess_ctl(pre, SPEEX_PREPROCESS_SET_DENOISE, &off);
    speex_preprocess_ctl(pre, SPEEX_PREPROCESS_SET_ECHO_STATE, echo);

    const size_t n = mic->samples.size();
    std::vector<float> out(n, 0.0f);
    std::vector<int16_t> near(static_cast<size_t>(frame)), far(static_cast<size_t>(frame)),
        clean(static_cast<size_t>(frame));
    for (size_t t = 0; t < n; t += static_cast<size_t>(frame)) {
        for (size_t i = 0; i < static_cast<size_t>(frame); ++i) {
            near[i] = t + i < n ? toPcm(mic->samples[t + i]) : 0;
            far[i] = t + i < sys->samples.size() ? toPcm(sys->samples[t + i]) : 0;
        }
        speex_echo_cancellation(echo, near.data(), far.data(), clean.data());
        speex_preprocess_run(pre, clean.data());
        for (size_t i = 0; i < static_cast<size_t>(frame) && t + i < n; ++i) out[t + i] = clean[i] / 32768.0f;
    }
    speex_preprocess_state_destroy(pre);
    speex_echo_state_destroy(echo);
    lumra::writeWav16(out, mic->rate, argv[3]);
    return 0;
}
