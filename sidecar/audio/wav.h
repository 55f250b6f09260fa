// Mono 16-bit PCM WAV files: the fixed 44-byte layout lumra-capture writes, and a tolerant RIFF reader that
// accepts any 16-bit file with any channel count and mixes it down to mono.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "audio/sample_source.h"
#include "lumra/outcome.h"
#include "lumra/recording_files.h"  // channelPath

namespace lumra {

struct WavData {
    std::vector<float> samples;  // mono, nominally -1..1 (sample / 32768)
    double rate = 0;             // hertz
};

// A WAV file's samples read from the file as they are needed: mono (the channels mixed down), sample / 32768.
struct WavInput {
    std::unique_ptr<SampleSource> samples;
    double rate = 0;  // hertz
};

// No result when the file cannot be read, is not a regular file, is 44 bytes or shorter, is not RIFF, has no
// "data" chunk, is not 16-bit, or declares zero channels. Never blocks (a FIFO is refused, not opened for
// good); a data chunk that claims more than the file holds is read as far as the file goes, and nothing is
// held in memory but a block at a time. A file cut short while it is read reads as silence from there on.
std::optional<WavInput> openWav16(const std::string& path);

// openWav16's samples, all in memory.
std::optional<WavData> readWav16(const std::string& path);

// A WAV file written a block at a time, through a temporary file beside its path (mode 0600: recordings are
// private) that is flushed to the disk and renamed into place by commit(), so the path holds either the
// complete new file or whatever was there before. Only a regular file is ever replaced.
class WavWriter {
  public:
    // For `count` samples at `sampleRate`. Fails with the reason: the path names something that is not a
    // regular file, the temporary file cannot be made, or the 32-bit header cannot represent the count or
    // the rate.
    static Outcome<WavWriter> create(const std::string& to, std::size_t count, double sampleRate);
    WavWriter(WavWriter&& other) noexcept;
    WavWriter& operator=(WavWriter&&) = delete;
    ~WavWriter();  // a file not committed is removed

    // The next samples, limited to -1..1 (a NaN as full scale), as 16-bit values times 32767.
    void append(std::span<const float> samples);
    // Once, after `count` samples: fails with the first write error, or when a different number of
    // samples was appended.
    Outcome<Nothing> commit();

  private:
    WavWriter(std::string to, std::string tmp, int fd, std::size_t count);

    std::string to_;
    std::string tmp_;
    int fd_;
    std::size_t count_;
    std::size_t appended_ = 0;
    std::string error_;              // the first failure
    std::vector<uint16_t> encoded_;  // one block's 16-bit samples
    std::vector<float> limited_;     // the same block limited to full scale
    long long written_ = 0;          // bytes written
    long long handedToDisk_ = 0;     // bytes whose write-back has been started
};

// The whole buffer through a WavWriter. Fails with the reason (see WavWriter::create and commit).
Outcome<Nothing> writeWav16(std::span<const float> samples, double sampleRate, const std::string& to);

// Fills `out` with samples first .. first + out.size() - 1 of a track being written.
using SampleBlockSource = std::function<void(std::size_t first, std::span<float> out)>;

// writeWav16 of `count` samples that `source` produces a block at a time, in ascending order, so that a
// derived track (a mix, a scaled copy) is written without ever being held whole.
Outcome<Nothing> writeWav16(std::size_t count, const SampleBlockSource& source, double sampleRate,
                            const std::string& to);

// Flushes the directory that holds `path`, so that a file created or renamed there survives a power cut.
Outcome<Nothing> syncParentDirectory(const std::string& path);

}  // namespace lumra
