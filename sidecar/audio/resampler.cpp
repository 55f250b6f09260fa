#include "audio/resampler.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace lumra {

namespace {

constexpr int64_t kChunkSamples = int64_t{1} << 18;  // about 5 s at 48 kHz
// The converter's filter reaches a few hundred output samples either side; this is ample.
constexpr int64_t kMarginSamples = 2048;
constexpr double kMaxRate = 1e7;

int64_t roundUpTo(int64_t n, int64_t step) {
    return (n + step - 1) / step * step;
}

}  // namespace

struct ResampledSource::Converter {
    soxr_t soxr = nullptr;
    ~Converter() {
        if (soxr) soxr_delete(soxr);
    }
};

std::unique_ptr<ResampledSource> ResampledSource::create(std::unique_ptr<SampleSource> input, double from,
                                                         double to) {
    if (!input || !(from >= 1.0 && from <= kMaxRate && to >= 1.0 && to <= kMaxRate)) return nullptr;
    std::unique_ptr<ResampledSource> source(
        new ResampledSource(std::move(input), std::llround(from), std::llround(to)));
    if (!source->converter_->soxr) return nullptr;
    return source;
}

ResampledSource::ResampledSource(std::unique_ptr<SampleSource> input, int64_t from, int64_t to)
    : input_(std::move(input)), from_(from), to_(to), converter_(std::make_unique<Converter>()) {
    const int64_t g = std::gcd(from_, to_);
    inStep_ = from_ / g;
    outStep_ = to_ / g;
    chunk_ = roundUpTo(kChunkSamples, outStep_);
    margin_ = roundUpTo(kMarginSamples, outStep_);
    // Whole products of the steps keep the division exact for any track a file can hold.
    size_ = static_cast<int64_t>(static_cast<__int128>(input_->size()) * to_ / from_);
    soxr_error_t error = nullptr;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    converter_->soxr =
        soxr_create(static_cast<double>(from_), static_cast<double>(to_), 1, &error, &io, &quality, &runtime);
    if (error) converter_->soxr = nullptr;
}

ResampledSource::~ResampledSource() = default;

std::unique_ptr<SampleSource> ResampledSource::clone() const {
    std::unique_ptr<ResampledSource> copy(new ResampledSource(input_->clone(), from_, to_));
    if (!copy->converter_->soxr) return nullptr;
    return copy;
}

const ResampledSource::Chunk& ResampledSource::chunk(int64_t index) {
    for (const Chunk& c : cache_)
        if (c.index == index) return c;
    Chunk& c = cache_[older_];
    older_ ^= 1;
    // Output [index * chunk_ - margin_, (index + 1) * chunk_ + margin_) from the input that lies at those
    // times: both ends fall on whole input samples.
    const int64_t outBegin = index * chunk_ - margin_;
    const int64_t outEnd = (index + 1) * chunk_ + margin_;
    const int64_t inBegin = outBegin / outStep_ * inStep_;
    const int64_t inEnd = outEnd / outStep_ * inStep_;
    in_.resize(static_cast<size_t>(inEnd - inBegin));
    input_->read(inBegin, in_);
    out_.resize(static_cast<size_t>(outEnd - outBegin));
    soxr_clear(converter_->soxr);
    size_t used = 0, made = 0, total = 0;
    soxr_process(converter_->soxr, in_.data(), in_.size(), &used, out_.data(), out_.size(), &made);
    total += made;
    // The end of the input: what the filter still holds comes out.
    soxr_process(converter_->soxr, nullptr, 0, nullptr, out_.data() + total, out_.size() - total, &made);
    total += made;
    std::fill(out_.begin() + static_cast<std::ptrdiff_t>(total), out_.end(), 0.0f);
    c.index = index;
    c.samples.assign(out_.begin() + margin_, out_.begin() + margin_ + chunk_);
    return c;
}

void ResampledSource::read(int64_t first, std::span<float> out) {
    const auto n = static_cast<int64_t>(out.size());
    for (int64_t i = 0; i < n;) {
        const int64_t t = first + i;
        if (t < 0 || t >= size_) {
            // Outside the track, up to its start or to the end of the read.
            const int64_t until = t < 0 ? std::min(n, i - t) : n;
            std::fill(out.begin() + i, out.begin() + until, 0.0f);
            i = until;
            continue;
        }
        const int64_t index = t / chunk_;
        const Chunk& c = chunk(index);
        const int64_t offset = t - index * chunk_;
        const int64_t count = std::min({n - i, chunk_ - offset, size_ - t});
        std::copy_n(c.samples.begin() + offset, count, out.begin() + i);
        i += count;
    }
}

}  // namespace lumra
