#include "audio/echo_canceller.h"

namespace lumra {

struct EchoCanceller::State {
    std::vector<float> win;
    std::vector<Seg> segs;
    EchoCounters counters;
};

std::optional<EchoCanceller> EchoCanceller::create() {
    return std::nullopt;
}
EchoCanceller::EchoCanceller(std::unique_ptr<State> state) : s_(std::move(state)) {}
EchoCanceller::EchoCanceller(EchoCanceller&&) noexcept = default;
EchoCanceller& EchoCanceller::operator=(EchoCanceller&&) noexcept = default;
EchoCanceller::~EchoCanceller() = default;

std::vector<float> EchoCanceller::process(std::span<const float> mic, std::span<const float>, double) {
    return {mic.begin(), mic.end()};
}
std::optional<int64_t> EchoCanceller::bestLag(std::span<const float>, std::span<const float>, int64_t,
                                              int64_t, int64_t, int64_t) {
    return std::nullopt;
}
std::span<const float> EchoCanceller::window() const {
    return s_->win;
}
EchoCounters EchoCanceller::counters() const {
    return s_->counters;
}
const std::vector<Seg>& EchoCanceller::segments() const {
    return s_->segs;
}

}  // namespace lumra
