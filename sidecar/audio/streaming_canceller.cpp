/*
 * Adapts two echo cancellers to the StreamingEchoCanceller interface: each wrapper holds one
 * canceller and forwards analyse() and replay() to it unchanged. The default wrapper takes a
 * canceller that EchoCanceller::create() may fail to produce, so its factory can return null. The
 * enhanced wrapper default-constructs its canceller, so its factory always returns one.
 */
#include "audio/streaming_canceller.h"

#include <optional>
#include <utility>
#include <vector>

#include "audio/echo_canceller.h"
#include "audio/enhanced_echo_canceller.h"

namespace lumra {

namespace {

class DefaultCanceller final : public StreamingEchoCanceller {
  public:
    // Takes ownership of the created canceller by moving it in; the wrapper then owns it for its
    // whole life.
    explicit DefaultCanceller(EchoCanceller canceller) : canceller_(std::move(canceller)) {}
    bool analyse(SampleSource& mic, SampleSource& reference, double sampleRate,
                 const SampleSink& cleaned) override {
        return canceller_.analyse(mic, reference, sampleRate, cleaned);
    }
    void replay(SampleSource& mic, SampleSource& reference, const SampleSink& cleaned) override {
        canceller_.replay(mic, reference, cleaned);
    }

  private:
    EchoCanceller canceller_;
};

class EnhancedCanceller final : public StreamingEchoCanceller {
  public:
    bool analyse(SampleSource& mic, SampleSource& reference, double sampleRate,
                 const SampleSink& cleaned) override {
        return canceller_.analyse(mic, reference, sampleRate, cleaned);
    }
    void replay(SampleSource& mic, SampleSource& reference, const SampleSink& cleaned) override {
        canceller_.replay(mic, reference, cleaned);
    }

  private:
    EnhancedEchoCanceller canceller_;
};

}  // namespace

std::unique_ptr<StreamingEchoCanceller> makeDefaultCanceller() {
    std::optional<EchoCanceller> canceller = EchoCanceller::create();
    // No wrapper when create() yields nothing: callers of makeDefaultCanceller must check for
    // null.
    if (!canceller) return nullptr;
    return std::make_unique<DefaultCanceller>(std::move(*canceller));
}

std::unique_ptr<StreamingEchoCanceller> makeEnhancedCanceller() {
    return std::make_unique<EnhancedCanceller>();
}

}  // namespace lumra
