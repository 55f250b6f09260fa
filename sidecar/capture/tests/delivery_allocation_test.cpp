// The delivery thread allocates nothing per buffer once a recording runs: every operator new of this test
// program is counted, and the deliveries (made on the test's own thread, as the fake platform does) are
// watched, the journal's appends included.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "capture/capturer.h"
#include "capture_test_support.h"
#include "platform/fake/fake_platform.h"

namespace {
thread_local bool counting = false;
std::atomic<std::size_t> allocations{0};
}  // namespace

void* operator new(std::size_t size) {
    if (counting) ++allocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace lumra {
namespace {

TEST(DeliveryThread, AllocatesNothingPerBuffer) {
    platform::FakeScript script;
    script.inputs.devices = {{"mic", "Mic", 48000, 1, {{"device.form_factor", "internal"}}, std::nullopt}};
    script.inputs.defaultId = "mic";
    platform::FakePlatform fake(script);
    lumra::testing::StreamCapture err(STDERR_FILENO);
    const auto dir = lumra::testing::makeTempDir("lumra-alloc");
    const std::string out = (dir / "rec.wav").string();
    auto journal = SampleJournal::create(journalPath(out), false);
    ASSERT_TRUE(journal.ok()) << journal.error();
    Capturer cap(fake, CaptureParams{out, true, true, false, std::nullopt}, std::move(journal).value());
    cap.start();
    auto sys = platform::interleavedFloatBuffer(std::vector<float>(2 * 480, 0.25f), 2, 48000);
    auto mic = platform::interleavedFloatBuffer(std::vector<float>(480, 0.125f), 1, 48000);
    sys.view.captureTime = mic.view.captureTime = 10.0;
    ASSERT_TRUE(lumra::testing::waitUntil([&] { return fake.deliverSystem(sys.view); }));
    // The first buffers print the format lines and size the buffers that are reused from then on.
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(fake.deliverSystem(sys.view) && fake.deliverMic(mic.view));
    cap.pause();
    cap.resume();
    // The count sees what it should.
    counting = true;
    ::operator delete(::operator new(16));
    counting = false;
    ASSERT_EQ(allocations.exchange(0), 1u);
    counting = true;
    // A second of both sources, faster than real time: what a flush interval holds, and more.
    for (int i = 0; i < 100; ++i) {
        fake.deliverSystem(sys.view);
        fake.deliverMic(mic.view);
    }
    counting = false;
    EXPECT_EQ(allocations.load(), 0u) << "allocations in 200 deliveries";
    cap.finishAndExit();
    err.restore();
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace lumra
