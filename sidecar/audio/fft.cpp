#include "audio/fft.h"

#include <fftw3.h>

#include <cstring>
#include <mutex>
#include <utility>

namespace lumra {

namespace {
// FFTW's planner keeps global state; only plan execution is thread-safe.
std::mutex plannerMutex;
}  // namespace

struct RealFft::Plans {
    fftwf_plan forward = nullptr;
    fftwf_plan inverse = nullptr;

    ~Plans() {
        std::lock_guard<std::mutex> lock(plannerMutex);
        if (forward) fftwf_destroy_plan(forward);
        if (inverse) fftwf_destroy_plan(inverse);
    }
};

namespace {

float* allocateFloats(size_t count) {
    auto* p = static_cast<float*>(fftwf_malloc(sizeof(float) * count));
    if (p) std::memset(p, 0, sizeof(float) * count);
    return p;
}

}  // namespace

std::optional<RealFft> RealFft::create(size_t length, size_t batch, Placement placement) {
    const size_t bins = length / 2 + 1;
    const bool inPlace = placement == Placement::inPlace;
    const size_t timeStride = inPlace ? 2 * bins : length;
    float* time = allocateFloats(timeStride * batch);
    float* freqFloats = inPlace ? time : allocateFloats(2 * bins * batch);
    auto* spectrum = reinterpret_cast<std::complex<float>*>(freqFloats);
    auto plans = std::make_unique<Plans>();
    if (time && freqFloats) {
        const int n[] = {static_cast<int>(length)};
        auto* freq = reinterpret_cast<fftwf_complex*>(freqFloats);
        const int howMany = static_cast<int>(batch);
        const int timeDist = static_cast<int>(timeStride);
        const int freqDist = static_cast<int>(bins);
        // FFTW_ESTIMATE plans in microseconds without touching the buffers. Measuring finds faster long
        // transforms but takes seconds per plan, far more than it saves on one recording.
        std::lock_guard<std::mutex> lock(plannerMutex);
        plans->forward = fftwf_plan_many_dft_r2c(1, n, howMany, time, nullptr, 1, timeDist, freq, nullptr, 1,
                                                 freqDist, FFTW_ESTIMATE);
        plans->inverse = fftwf_plan_many_dft_c2r(1, n, howMany, freq, nullptr, 1, freqDist, time, nullptr, 1,
                                                 timeDist, FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
    }
    if (!time || !freqFloats || !plans->forward || !plans->inverse) {
        plans.reset();
        if (freqFloats != time) fftwf_free(freqFloats);
        fftwf_free(time);
        return std::nullopt;
    }
    return RealFft(length, batch, timeStride, time, spectrum, std::move(plans));
}

RealFft::RealFft(size_t length, size_t batch, size_t timeStride, float* time, std::complex<float>* spectrum,
                 std::unique_ptr<Plans> plans)
    : length_(length),
      batch_(batch),
      timeStride_(timeStride),
      time_(time),
      spectrum_(spectrum),
      plans_(std::move(plans)) {}

RealFft::RealFft(RealFft&& other) noexcept
    : length_(other.length_),
      batch_(other.batch_),
      timeStride_(other.timeStride_),
      time_(std::exchange(other.time_, nullptr)),
      spectrum_(std::exchange(other.spectrum_, nullptr)),
      plans_(std::move(other.plans_)) {}

RealFft& RealFft::operator=(RealFft&& other) noexcept {
    if (this != &other) {
        std::swap(length_, other.length_);
        std::swap(batch_, other.batch_);
        std::swap(timeStride_, other.timeStride_);
        std::swap(time_, other.time_);
        std::swap(spectrum_, other.spectrum_);
        std::swap(plans_, other.plans_);
    }
    return *this;
}

RealFft::~RealFft() {
    plans_.reset();
    if (static_cast<void*>(spectrum_) != static_cast<void*>(time_)) fftwf_free(spectrum_);
    fftwf_free(time_);
}

void RealFft::forward() {
    fftwf_execute(plans_->forward);
}
void RealFft::inverse() {
    fftwf_execute(plans_->inverse);
}

}  // namespace lumra
