// Real-signal discrete Fourier transforms of one fixed length over a batch of signals (FFTW, single
// precision).
//
// Conventions callers rely on: forward X[k] = sum_n x[n] e^(-2 pi i k n / N), inverse x[n] = sum_k X[k]
// e^(+2 pi i k n / N); neither direction scales, so forward then inverse multiplies by N. A real signal's
// spectrum is stored as bins 0..N/2 (bin N - k is the conjugate of bin k and is not stored).
//
// Plans are made once, at creation; siblings share them and only bring buffers of their own. Executing
// different RealFft objects (siblings included) on different threads at the same time is safe.
#pragma once

#include <complex>
#include <cstddef>
#include <memory>
#include <optional>

namespace lumra {

class RealFft {
  public:
    // Where the spectra live. In place, each spectrum overwrites its signal (the signal slots are then
    // 2 * bins() floats apart); FFTW is markedly faster that way for long forward transforms, and slower for
    // inverse ones.
    enum class Placement { separate, inPlace };
    // Which transforms are planned; planning a long transform costs tens of milliseconds.
    enum class Direction { forward, inverse, both };

    // No result when FFTW cannot plan the transforms or allocate the buffers.
    static std::optional<RealFft> create(size_t length, size_t batch,
                                         Placement placement = Placement::separate,
                                         Direction direction = Direction::both);
    // The same transforms on buffers of its own, without planning again.
    std::optional<RealFft> sibling() const;

    RealFft(RealFft&&) noexcept;
    RealFft& operator=(RealFft&&) noexcept;
    ~RealFft();

    size_t length() const { return length_; }
    size_t bins() const { return length_ / 2 + 1; }
    size_t batch() const { return batch_; }

    // Signal j occupies time()[j * timeStride() ...], its spectrum spectrum()[j * bins() ...].
    size_t timeStride() const { return timeStride_; }
    float* time() { return time_; }
    const float* time() const { return time_; }
    std::complex<float>* spectrum() { return spectrum_; }
    const std::complex<float>* spectrum() const { return spectrum_; }

    // time -> spectrum for every signal of the batch; time is preserved unless in place.
    void forward();
    // The same into `out` (batch() * bins() bins) instead of spectrum(): memory aligned as
    // allocateZeroedFloats aligns it, so that the plan's kernels apply (and give the same values). Not for
    // in-place transforms.
    void forwardInto(std::complex<float>* out);
    // spectrum -> time for every signal of the batch; spectrum is overwritten.
    void inverse();

  private:
    struct Plans;
    RealFft(size_t length, size_t batch, bool inPlace, std::shared_ptr<const Plans> plans);
    bool allocate();

    size_t length_ = 0;
    size_t batch_ = 0;
    bool inPlace_ = false;
    size_t timeStride_ = 0;
    float* time_ = nullptr;                    // batch * timeStride samples
    std::complex<float>* spectrum_ = nullptr;  // batch * bins bins
    std::shared_ptr<const Plans> plans_;
};

}  // namespace lumra
