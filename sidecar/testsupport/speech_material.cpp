/*
 * Makes speech material for echo tests: two fixed sets of ten sentences, each spoken in its own
 * voice by an external speech synthesizer and cached as WAV files. speechOf drives the path. It
 * renders a sentence only when its cached file is missing, reads the file with readWav16,
 * resamples it to kRate through a windowed-sinc Interpolator and levels it to kTalkerRms.
 * runQuietly does the process spawning.
 */
#include "testsupport/speech_material.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cmath>

#include "audio/wav.h"

extern char** environ;

namespace lumra::material {

const std::array<const char*, 10> kFarSentences = {
    "Thanks everyone for joining, let us start with the quarterly numbers before we move on.",
    "The shipment left the warehouse on Tuesday and should arrive by the end of next week.",
    "I think we need another round of testing before we can sign off on the release.",
    "Could you share the slides again, the second chart did not come through on my side.",
    "Our customers asked for a simpler way to export their reports to spreadsheets.",
    "The budget for the spring campaign is still open, so please send me your estimates.",
    "We measured the new build on three machines and it was faster on all of them.",
    "Let me check with the legal team and come back to you tomorrow morning.",
    "The support queue has grown since the holidays, mostly questions about billing.",
    "If nobody objects, we will move the weekly call to Thursday afternoons.",
};
const std::array<const char*, 10> kNearSentences = {
    "Sounds good to me, I can take the action item on the pricing page.",
    "Sorry, I was muted, could you repeat the last point about the timeline?",
    "We tried that approach last year and the results were mixed at best.",
    "My team can have a first draft ready by Friday if the scope stays the same.",
    "I agree with the plan, but we should warn the sales people early.",
    "There is a small bug in the installer that we found this morning.",
    "Please add me to the invitation, I would like to hear the discussion.",
    "The numbers look right, although the second quarter seems a little low.",
    "Let us keep the meeting short today, I have another call at three.",
    "I will write up the notes and send them around after lunch.",
};
const char* const kFarVoice = "en-us+m3";
const char* const kNearVoice = "en-gb+f4";

// Copies the argument strings into a null-terminated pointer array and searches PATH for argv[0].
// The child runs with standard error opened on /dev/null and standard output inherited. Only that
// child is waited for, and `usage` is filled when the wait succeeds. Returns true only for a
// normal exit with status 0; a failed spawn or wait returns false.
bool runQuietly(const std::vector<std::string>& argv, rusage* usage) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return false;
    int status = 0;
    rusage ru{};
    if (wait4(pid, &status, 0, &ru) != pid) return false;
    if (usage) *usage = ru;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

namespace {

constexpr float kVoicedLevel = 1e-3f;  // samples above this count as voiced when levelling

bool renderWithEspeak(const std::string& voice, const std::string& sentence, const std::string& wav) {
    // Runs the synthesizer with the given voice at speed 160, writing the spoken sentence to
    // `wav`.
    return runQuietly({"espeak-ng", "-v", voice, "-s", "160", "-w", wav, sentence});
}

}  // namespace

// Builds phases + 1 rows of 2 × half taps; row q holds a Blackman-windowed sinc for a fractional
// offset of q / phases. Tap j lies x = frac - (j - (half - 1)) samples from the point. At offset
// 0, the tap at j = half - 1 is 1 and every other tap falls on a sinc zero, so the input samples
// come back exactly. The extra last row, at offset 1, lets at() blend row q with row q + 1 for the
// highest q.
Interpolator::Interpolator() : table_((phases + 1) * 2 * half) {
    for (int q = 0; q <= phases; ++q) {
        const double frac = static_cast<double>(q) / phases;
        for (int j = 0; j < 2 * half; ++j) {
            const double x = frac - (j - (half - 1));
            const double r = (x + half) / (2.0 * half);  // 0..1 across the window
            const double w = 0.42 - 0.5 * std::cos(2 * M_PI * r) + 0.08 * std::cos(4 * M_PI * r);
            // x == 0 is handled on its own because sin(πx)/(πx) is 0/0 there; its limit is 1.
            const double s = x == 0 ? 1.0 : std::sin(M_PI * x) / (M_PI * x);
            table_[static_cast<size_t>(q * 2 * half + j)] = s * w;
        }
    }
}

std::vector<float> Interpolator::read(const std::vector<float>& x, double position, double step,
                                      size_t count) const {
    // Output sample i is the interpolated value at position + step × i; for example, step 0.5
    // gives two outputs per input sample.
    std::vector<float> out(count);
    for (size_t i = 0; i < count; ++i) out[i] = at(x, position + step * static_cast<double>(i));
    return out;
}

float Interpolator::at(const std::vector<float>& x, double p) const {
    const auto size = static_cast<int64_t>(x.size());
    const double whole = std::floor(p);
    // The fraction of p, scaled by phases, picks row q (0 to phases - 1, since the fraction is
    // below 1) and a linear blend toward row q + 1.
    const double f = (p - whole) * phases;
    const auto q = static_cast<int>(f);
    const double blend = f - q;
    const double* a = &table_[static_cast<size_t>(q * 2 * half)];
    const double* b = a + 2 * half;
    // Taps reach from whole - (half - 1) to whole + half. Taps outside x count as zero, so values
    // near the buffer's ends taper off instead of reading out of range.
    const int64_t first = static_cast<int64_t>(whole) - (half - 1);
    double acc = 0;
    for (int j = 0; j < 2 * half; ++j) {
        const int64_t t = first + j;
        if (t < 0 || t >= size) continue;
        acc += (a[j] + blend * (b[j] - a[j])) * x[static_cast<size_t>(t)];
    }
    return static_cast<float>(acc);
}

Outcome<std::vector<std::vector<float>>> speechOf(const std::filesystem::path& cache, const std::string& name,
                                                  const std::string& voice,
                                                  const std::array<const char*, 10>& sentences,
                                                  const Interpolator& interpolator) {
    using Result = Outcome<std::vector<std::vector<float>>>;
    std::error_code ec;
    // A creation error is returned with the system's message; an existing directory is fine.
    std::filesystem::create_directories(cache, ec);
    if (ec) return Result::failure("cannot make " + cache.string() + ": " + ec.message());
    std::vector<std::vector<float>> out;
    for (size_t i = 0; i < sentences.size(); ++i) {
        const std::filesystem::path wav = cache / (name + "-" + std::to_string(i) + ".wav");
        // A sentence is rendered only when its cached file is absent; an existing file is reused
        // as it stands.
        if (!std::filesystem::exists(wav) && !renderWithEspeak(voice, sentences[i], wav.string()))
            return Result::failure("espeak-ng could not speak a sentence (is it installed?)");
        auto data = readWav16(wav.string());
        if (!data || data->samples.empty()) return Result::failure("cannot read " + wav.string());
        // step is input samples per output sample: a file at twice kRate gives step 2, and size /
        // step then gives half as many output samples.
        const double step = data->rate / kRate;
        auto x = interpolator.read(data->samples, 0.0, step,
                                   static_cast<size_t>(static_cast<double>(data->samples.size()) / step));
        double sum = 0;
        size_t voiced = 0;
        // Only samples above kVoicedLevel enter the RMS, so pauses do not pull it down and the
        // voiced parts end near kTalkerRms. Taking the max with 1 keeps the divisor nonzero.
        for (float v : x)
            if (std::abs(v) > kVoicedLevel) sum += static_cast<double>(v) * v, ++voiced;
        const auto gain = static_cast<float>(
            kTalkerRms / std::sqrt(sum / static_cast<double>(std::max<size_t>(voiced, 1))));
        for (float& v : x) v *= gain;
        // The buffers are returned in sentence order.
        out.push_back(std::move(x));
    }
    return Result::success(std::move(out));
}

}  // namespace lumra::material
