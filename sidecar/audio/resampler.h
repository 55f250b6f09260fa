// A track brought to another sample rate by libsoxr (its 'high quality' setting: linear phase, a passband
// flat to 20 bits' accuracy, aliasing below -120 dB), computed a chunk at a time as it is read, so a
// recording of any length is converted in bounded memory.
//
// Output sample j lies at input time j * from / to (soxr's output is time-aligned with its input). Each
// chunk of output is made by a fresh run over its own input plus a margin on either side, starting where an
// output sample falls on a whole input sample; so a sample's value depends on nothing but its position
// (whatever was read before), and agrees with one continuous run to within float rounding.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "audio/sample_source.h"

namespace lumra {

class ResampledSource final : public SampleSource {
  public:
    // `input` at `from` hertz, read at `to` hertz; both rates are taken to the nearest hertz. Its length is
    // input->size() * to / from, rounded down. None when a rate is not a positive number of hertz or the
    // converter cannot be made.
    static std::unique_ptr<ResampledSource> create(std::unique_ptr<SampleSource> input, double from,
                                                   double to);
    ~ResampledSource() override;

    int64_t size() const override { return size_; }
    void read(int64_t first, std::span<float> out) override;
    std::unique_ptr<SampleSource> clone() const override;

  private:
    struct Converter;
    struct Chunk {
        int64_t index = -1;          // which chunk, -1 for none
        std::vector<float> samples;  // chunk_ samples from index * chunk_
    };
    ResampledSource(std::unique_ptr<SampleSource> input, int64_t from, int64_t to);
    const Chunk& chunk(int64_t index);

    std::unique_ptr<SampleSource> input_;
    int64_t from_;
    int64_t to_;
    int64_t inStep_;   // from / gcd: input samples per outStep_ output samples
    int64_t outStep_;  // to / gcd
    int64_t chunk_;    // output samples per chunk, a multiple of outStep_
    int64_t margin_;  // output samples computed on either side of a chunk and dropped, a multiple of outStep_
    int64_t size_;
    std::unique_ptr<Converter> converter_;
    std::vector<float> in_, out_;  // one chunk's input with its margins, and its output
    Chunk cache_[2];               // the two chunks read last
    size_t older_ = 0;             // the one to replace next
};

}  // namespace lumra
