// One mono track read a block at a time, for recordings far longer than memory: the samples are read where
// they lie (a journal, a WAV file, a buffer) or computed on demand (a rate conversion), never held whole.
//
// A source is used by one thread at a time; clone() gives an independent reader of the same samples for
// another thread or another position.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace lumra {

class SampleSource {
  public:
    virtual ~SampleSource() = default;

    // Samples in the track.
    virtual int64_t size() const = 0;

    // out[i] = sample first + i; positions outside 0 .. size() - 1 read as 0. Any position in any order;
    // a read costs about its length.
    virtual void read(int64_t first, std::span<float> out) = 0;

    virtual std::unique_ptr<SampleSource> clone() const = 0;
};

// Samples in memory, not owned: the buffer outlives the source and its clones.
class SpanSource final : public SampleSource {
  public:
    explicit SpanSource(std::span<const float> samples) : samples_(samples) {}
    int64_t size() const override { return static_cast<int64_t>(samples_.size()); }
    void read(int64_t first, std::span<float> out) override;
    std::unique_ptr<SampleSource> clone() const override { return std::make_unique<SpanSource>(samples_); }

  private:
    std::span<const float> samples_;
};

// Where a streaming step hands its result: consecutive blocks of any size, in ascending order from sample 0.
using SampleSink = std::function<void(std::span<const float>)>;

// Calls `sink` with the whole source in ascending blocks of buffer.size() samples (the last one shorter),
// read into `buffer`.
void forEachBlock(SampleSource& source, std::vector<float>& buffer, const SampleSink& sink);

// The whole track in memory, for steps that cannot yet take their input a block at a time.
std::vector<float> readWhole(SampleSource& source);

}  // namespace lumra
