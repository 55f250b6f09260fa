// A sample buffer set aside in an unlinked temporary file while its memory is used for something else, then
// read back. It lets the finish build the mix in the memory of one of the tracks instead of holding a third
// recording-sized buffer; the file disappears with its descriptor.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace lumra {

class ParkedSamples {
  public:
    // Writes the samples to a temporary file in `directory`; absent when that fails.
    static std::optional<ParkedSamples> park(std::span<const float> samples, const std::string& directory);

    ParkedSamples(ParkedSamples&& other) noexcept;
    ParkedSamples& operator=(ParkedSamples&&) = delete;
    ParkedSamples(const ParkedSamples&) = delete;
    ~ParkedSamples();

    // Reads the samples back into `samples`, resized to their count; false when reading fails.
    bool restore(std::vector<float>& samples) const;

  private:
    ParkedSamples(int fd, std::size_t count) : fd_(fd), count_(count) {}
    int fd_;
    std::size_t count_;
};

}  // namespace lumra
