// Writes the journal that lumra-capture would have left after recording a long two-source meeting (the
// synthetic one of the finish benchmark), through the capture tool's own journal writer and in the blocks the
// sound server delivers. `lumra-capture --recover <name>.wav` finishes it like the capture would have; the
// desktop app's one-hour benchmark starts from it.
//
//   lumra-journal-fixture <out.journal> [minutes]     (default 60 minutes)
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "capture/sample_journal.h"
#include "synthetic_meeting.h"

namespace {

constexpr std::size_t kBlockFrames = 960;                    // 20 ms, as the sound server hands them over
constexpr std::size_t kBlocksPerBatch = 5 * 60 * 1000 / 20;  // five minutes, then wait for the disk
constexpr auto kPoll = std::chrono::milliseconds(20);
constexpr auto kStalled = std::chrono::seconds(10);  // a journal that stopped writing; close() says why

long long fileBytes(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: lumra-journal-fixture <out.journal> [minutes]\n");
        return 2;
    }
    const std::string path = argv[1];
    const double minutes = argc > 2 ? std::atof(argv[2]) : 60.0;
    const auto blocks =
        static_cast<std::size_t>(minutes * 60 * lumra::bench::SyntheticMeeting::kRate) / kBlockFrames;
    constexpr long long kRecordBytes = 32 + kBlockFrames * sizeof(float);

    auto created = lumra::SampleJournal::create(path, /*echoCancel=*/true);
    if (!created.ok()) {
        std::fprintf(stderr, "lumra-journal-fixture: %s\n", created.error().c_str());
        return 1;
    }
    auto& journal = *created.value();
    lumra::bench::SyntheticMeeting meeting;
    std::vector<float> sys(kBlockFrames), mic(kBlockFrames);
    for (std::size_t block = 0; block < blocks; ++block) {
        meeting.next(sys, mic);
        journal.append(lumra::TrackId::system, meeting.kRate, 0, sys);
        journal.append(lumra::TrackId::mic, meeting.kRate, 0, mic);
        // The journal writes twice a second whatever was appended: let it catch up now and then instead of
        // holding the whole hour in memory.
        if ((block + 1) % kBlocksPerBatch == 0) {
            const long long expected = 24 + static_cast<long long>(block + 1) * 2 * kRecordBytes;
            const auto giveUp = std::chrono::steady_clock::now() + kStalled;
            while (fileBytes(path) < expected && std::chrono::steady_clock::now() < giveUp)
                std::this_thread::sleep_for(kPoll);
        }
    }
    if (auto closed = journal.close(); !closed.ok()) {
        std::fprintf(stderr, "lumra-journal-fixture: %s\n", closed.error().c_str());
        return 1;
    }
    std::printf("%s: %zu blocks of %zu frames per source (%.1f min), %lld bytes\n", path.c_str(), blocks,
                kBlockFrames, static_cast<double>(blocks * kBlockFrames) / meeting.kRate / 60,
                fileBytes(path));
    return 0;
}
