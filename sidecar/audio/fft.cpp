/*
 * Wraps FFTW single-precision batched real transforms. create() allocates zeroed buffers, plans
 * the requested directions against them under a global mutex, and keeps the plans in a shared
 * Plans object. sibling() hands that object to new buffers without planning again. forward(),
 * forwardInto() and inverse() run those plans through FFTW's new-array calls on whatever buffers
 * the object owns, so every buffer must share the alignment allocateZeroedFloats gives. Plans are
 * destroyed under the same mutex when their last holder goes.
 */
#include "audio/fft.h"

#include <fftw3.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

#include "core/large_buffer.h"

namespace lumra {

namespace {

// FFTW's planner keeps global state; only plan execution is thread-safe.
std::mutex plannerMutex;

// allocate() treats a null return as a failed allocation.
float* allocateFloats(size_t count) {
    // FFTW needs SIMD alignment only; every buffer gets the same, which the plans' new-array execution
    // requires.
    return allocateZeroedFloats(count);
}

}  // namespace

// Shared by an object and all its siblings; either plan is null when only one direction was asked
// for.
struct RealFft::Plans {
    fftwf_plan forward = nullptr;
    fftwf_plan inverse = nullptr;

    // Destroying a plan goes through the planner's global state, so it takes the same mutex as
    // planning.
    ~Plans() {
        std::lock_guard<std::mutex> lock(plannerMutex);
        if (forward) fftwf_destroy_plan(forward);
        if (inverse) fftwf_destroy_plan(inverse);
    }
};

// In place, each signal slot is widened to hold its spectrum: length 8 gives 5 bins, so a stride
// of 10 floats instead of 8.
RealFft::RealFft(size_t length, size_t batch, bool inPlace, std::shared_ptr<const Plans> plans)
    : length_(length),
      batch_(batch),
      inPlace_(inPlace),
      timeStride_(inPlace ? 2 * (length / 2 + 1) : length),
      plans_(std::move(plans)) {}

// In place the spectrum aliases time_, and the destructor frees it only once; a buffer that did
// get allocated when the other failed is left for the destructor to free.
bool RealFft::allocate() {
    time_ = allocateFloats(timeStride_ * batch_);
    float* freq = inPlace_ ? time_ : allocateFloats(2 * bins() * batch_);
    spectrum_ = reinterpret_cast<std::complex<float>*>(freq);
    return time_ && freq;
}

// Buffers come first because FFTW plans against concrete arrays and strides; if planning fails,
// the half-built object frees them on return.
std::optional<RealFft> RealFft::create(size_t length, size_t batch, Placement placement,
                                       Direction direction) {
    RealFft fft(length, batch, placement == Placement::inPlace, nullptr);
    if (!fft.allocate()) return std::nullopt;
    auto plans = std::make_shared<Plans>();
    const int n[] = {static_cast<int>(length)};
    auto* freq = reinterpret_cast<fftwf_complex*>(fft.spectrum_);
    const int howMany = static_cast<int>(batch);
    const int timeDist = static_cast<int>(fft.timeStride_);
    // Spectrum distance counts complex elements, the time distance counts floats.
    const int freqDist = static_cast<int>(fft.bins());
    {
        // FFTW_ESTIMATE plans without touching the buffers. Measuring finds faster long transforms but takes
        // seconds per plan, far more than it saves on one recording.
        std::lock_guard<std::mutex> lock(plannerMutex);
        if (direction != Direction::inverse)
            plans->forward = fftwf_plan_many_dft_r2c(1, n, howMany, fft.time_, nullptr, 1, timeDist, freq,
                                                     nullptr, 1, freqDist, FFTW_ESTIMATE);
        // FFTW_DESTROY_INPUT lets the inverse overwrite the spectrum, as inverse() documents.
        if (direction != Direction::forward)
            plans->inverse =
                fftwf_plan_many_dft_c2r(1, n, howMany, freq, nullptr, 1, freqDist, fft.time_, nullptr, 1,
                                        timeDist, FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
    }
    // Any requested direction left unplanned fails the whole creation.
    if ((direction != Direction::inverse && !plans->forward) ||
        (direction != Direction::forward && !plans->inverse))
        return std::nullopt;
    fft.plans_ = std::move(plans);
    return fft;
}

// Same length, batch and placement, so the shared plans' strides fit the new buffers.
std::optional<RealFft> RealFft::sibling() const {
    RealFft fft(length_, batch_, inPlace_, plans_);
    if (!fft.allocate()) return std::nullopt;
    return fft;
}

RealFft::RealFft(RealFft&& other) noexcept
    : length_(other.length_),
      batch_(other.batch_),
      inPlace_(other.inPlace_),
      timeStride_(other.timeStride_),
      time_(std::exchange(other.time_, nullptr)),
      spectrum_(std::exchange(other.spectrum_, nullptr)),
      plans_(std::move(other.plans_)) {}

// Swapping hands this object's old buffers and plans to `other`, whose destructor releases them.
RealFft& RealFft::operator=(RealFft&& other) noexcept {
    if (this != &other) {
        std::swap(length_, other.length_);
        std::swap(batch_, other.batch_);
        std::swap(inPlace_, other.inPlace_);
        std::swap(timeStride_, other.timeStride_);
        std::swap(time_, other.time_);
        std::swap(spectrum_, other.spectrum_);
        std::swap(plans_, other.plans_);
    }
    return *this;
}

RealFft::~RealFft() {
    if (static_cast<void*>(spectrum_) != static_cast<void*>(time_)) std::free(spectrum_);
    std::free(time_);
}

void RealFft::forward() {
    if (!plans_->forward) std::abort();  // created for the inverse only
    fftwf_execute_dft_r2c(plans_->forward, time_, reinterpret_cast<fftwf_complex*>(spectrum_));
}

// Rejected in place because the forward plan writes its spectrum over time_.
void RealFft::forwardInto(std::complex<float>* out) {
    if (!plans_->forward || inPlace_) std::abort();
    fftwf_execute_dft_r2c(plans_->forward, time_, reinterpret_cast<fftwf_complex*>(out));
}

void RealFft::inverse() {
    if (!plans_->inverse) std::abort();  // created for the forward only
    fftwf_execute_dft_c2r(plans_->inverse, reinterpret_cast<fftwf_complex*>(spectrum_), time_);
}

}  // namespace lumra
