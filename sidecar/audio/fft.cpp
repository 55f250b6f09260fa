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

std::optional<RealFft> RealFft::create(size_t length, size_t batch) {
    const size_t bins = length / 2 + 1;
    auto* time = static_cast<float*>(fftwf_malloc(sizeof(float) * length * batch));
    auto* spectrum = static_cast<std::complex<float>*>(fftwf_malloc(sizeof(fftwf_complex) * bins * batch));
    auto plans = std::make_unique<Plans>();
    if (time && spectrum) {
        std::memset(time, 0, sizeof(float) * length * batch);
        std::memset(static_cast<void*>(spectrum), 0, sizeof(fftwf_complex) * bins * batch);
        const int n[] = {static_cast<int>(length)};
        auto* freq = reinterpret_cast<fftwf_complex*>(spectrum);
        const int howMany = static_cast<int>(batch);
        const int timeDist = static_cast<int>(length);
        const int freqDist = static_cast<int>(bins);
        // FFTW_ESTIMATE plans in microseconds without touching the buffers; measuring saves little at these
        // sizes and would cost a noticeable delay at every construction.
        std::lock_guard<std::mutex> lock(plannerMutex);
        plans->forward = fftwf_plan_many_dft_r2c(1, n, howMany, time, nullptr, 1, timeDist, freq, nullptr, 1,
                                                 freqDist, FFTW_ESTIMATE);
        plans->inverse = fftwf_plan_many_dft_c2r(1, n, howMany, freq, nullptr, 1, freqDist, time, nullptr, 1,
                                                 timeDist, FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
    }
    if (!time || !spectrum || !plans->forward || !plans->inverse) {
        plans.reset();
        fftwf_free(time);
        fftwf_free(spectrum);
        return std::nullopt;
    }
    return RealFft(length, batch, time, spectrum, std::move(plans));
}

RealFft::RealFft(size_t length, size_t batch, float* time, std::complex<float>* spectrum,
                 std::unique_ptr<Plans> plans)
    : length_(length), batch_(batch), time_(time), spectrum_(spectrum), plans_(std::move(plans)) {}

RealFft::RealFft(RealFft&& other) noexcept
    : length_(other.length_),
      batch_(other.batch_),
      time_(std::exchange(other.time_, nullptr)),
      spectrum_(std::exchange(other.spectrum_, nullptr)),
      plans_(std::move(other.plans_)) {}

RealFft& RealFft::operator=(RealFft&& other) noexcept {
    if (this != &other) {
        std::swap(length_, other.length_);
        std::swap(batch_, other.batch_);
        std::swap(time_, other.time_);
        std::swap(spectrum_, other.spectrum_);
        std::swap(plans_, other.plans_);
    }
    return *this;
}

RealFft::~RealFft() {
    plans_.reset();
    fftwf_free(time_);
    fftwf_free(spectrum_);
}

void RealFft::forward() {
    fftwf_execute(plans_->forward);
}
void RealFft::inverse() {
    fftwf_execute(plans_->inverse);
}

}  // namespace lumra
