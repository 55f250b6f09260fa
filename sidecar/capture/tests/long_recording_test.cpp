// A two-hour recording finished, and recovered by lumra-capture --recover, each in a process held to 512 MB
// of memory (a memory cgroup of its own; the test is skipped, saying why, where none can be made). The whole
// recording is several times that, so only a finish that streams gets through. Both make the same files.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "audio/wav.h"
#include "capture/finish_pipeline.h"
#include "capture/journal_reader.h"
#include "capture/testing/synthetic_meeting.h"
#include "capture_test_support.h"

namespace lumra {
namespace {

constexpr double kMinutes = 120;
constexpr const char* kLimit = "536870912";  // 512 MiB

std::string errnoText() {
    return std::strerror(errno);
}

bool writeText(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path);
    out << text;
    out.flush();
    return static_cast<bool>(out);
}

// A memory cgroup of its own (v2 where the memory controller is delegated, else v1), removed at the end.
class MemoryLimit {
  public:
    MemoryLimit() {
        const std::string name = "lumra-test-" + std::to_string(::getpid());
        for (const auto& [root, limitFile] :
             {std::pair{"/sys/fs/cgroup", "memory.max"}, std::pair{"/sys/fs/cgroup/unified", "memory.max"},
              std::pair{"/sys/fs/cgroup/memory", "memory.limit_in_bytes"}}) {
            const std::filesystem::path dir = std::filesystem::path(root) / name;
            std::error_code ec;
            if (!std::filesystem::create_directory(dir, ec)) {
                why_ += std::string(root) + ": " + ec.message() + "; ";
                continue;
            }
            if (!writeText(dir / limitFile, kLimit)) {
                why_ += std::string(root) + ": cannot set " + limitFile + "; ";
                std::filesystem::remove(dir, ec);
                continue;
            }
            // No swap to move the excess to, where the kernel offers the limit.
            writeText(dir / "memory.swap.max", "0");
            writeText(dir / "memory.memsw.limit_in_bytes", kLimit);
            dir_ = dir;
            return;
        }
    }
    ~MemoryLimit() {
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove(dir_, ec);
    }
    bool made() const { return !dir_.empty(); }
    const std::string& why() const { return why_; }
    bool join(pid_t pid) const { return writeText(dir_ / "cgroup.procs", std::to_string(pid)); }

  private:
    std::filesystem::path dir_;
    std::string why_;
};

// Runs `job` in a child process placed in the limit before it starts; its exit status, or a text for a kill.
template <class Job>
std::string inChild(const MemoryLimit& limit, Job job) {
    int ready[2];
    if (::pipe(ready) != 0) return "pipe: " + errnoText();
    const pid_t pid = ::fork();
    if (pid < 0) return "fork: " + errnoText();
    if (pid == 0) {
        ::close(ready[1]);
        char go = 0;
        if (::read(ready[0], &go, 1) != 1) ::_exit(3);
        ::_exit(job());
    }
    ::close(ready[0]);
    const bool joined = limit.join(pid);
    const char go = 1;
    (void)!::write(ready[1], &go, 1);
    ::close(ready[1]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!joined) return "could not join the memory limit";
    if (WIFSIGNALED(status))
        return "killed by signal " + std::to_string(WTERMSIG(status)) + " (out of memory?)";
    return WEXITSTATUS(status) == 0 ? "" : "exit status " + std::to_string(WEXITSTATUS(status));
}

std::vector<std::string> files(const std::filesystem::path& dir, const char* base) {
    return {(dir / (std::string(base) + ".wav")).string(), (dir / (std::string(base) + ".mic.wav")).string(),
            (dir / (std::string(base) + ".sys.wav")).string()};
}

TEST(LongRecording, TwoHoursFinishAndRecoverWithin512MB) {
    MemoryLimit limit;
    if (!limit.made()) GTEST_SKIP() << "no memory cgroup can be made here: " << limit.why();
    const auto dir = lumra::testing::makeTempDir("lumra-long");
    const auto frames = static_cast<std::size_t>(kMinutes * 60 * testing::SyntheticMeeting::kRate);
    const std::string journal = (dir / "finish.journal").string();
    ASSERT_TRUE(testing::recordSyntheticJournal(journal, frames));
    ASSERT_EQ(::link(journal.c_str(), (dir / "recover.journal").c_str()), 0) << errnoText();
    ::setenv("HOME", dir.c_str(), 1);  // the canceller's log goes there

    // The finish a capture run makes from its journal.
    const std::string finished = inChild(limit, [&] {
        auto recording = openJournal(journal, JournalCheck::shapeOnly);
        if (!recording.ok()) return 2;
        return runFinishPipeline(std::move(recording.value().tracks), (dir / "finish.wav").string(), true)
                       .ok()
                   ? 0
                   : 1;
    });
    EXPECT_EQ(finished, "");
    // The recovery, by the capture tool itself.
    const std::string err = (dir / "recover.err").string();
    const std::string recovered = inChild(limit, [&] {
        if (!std::freopen(err.c_str(), "w", stderr)) return 5;
        const std::string out = (dir / "recover.wav").string();
        ::execl(LUMRA_CAPTURE_PATH, LUMRA_CAPTURE_PATH, "--recover", out.c_str(), nullptr);
        return 4;
    });
    EXPECT_EQ(recovered, "") << lumra::testing::readText(err);
    const std::string text = lumra::testing::readText(err);
    EXPECT_NE(text.find("lumra-capture: [aec] applied=yes delayMs=[20,20,20,20,20,20] "), std::string::npos)
        << text;

    // The right files: full length at 48 kHz, the same from both.
    const auto finish = files(dir, "finish"), recover = files(dir, "recover");
    for (std::size_t i = 0; i < finish.size(); ++i) {
        auto made = openWav16(finish[i]);
        ASSERT_TRUE(made) << finish[i];
        EXPECT_EQ(made->samples->size(), static_cast<int64_t>(frames)) << finish[i];
        EXPECT_EQ(made->rate, 48000.0);
        EXPECT_EQ(std::filesystem::file_size(finish[i]), std::filesystem::file_size(recover[i]));
        EXPECT_TRUE(lumra::testing::sameBytes(finish[i], recover[i])) << finish[i] << " and " << recover[i];
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "recover.journal"));
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace lumra
