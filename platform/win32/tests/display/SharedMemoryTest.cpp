// A display whose server offers shared memory but cannot attach the program's segments (a server
// in a container or a sandbox beside the program, in an IPC namespace of its own): the windows
// show what the program drew, sent without shared memory, and the log says so once.
#include "PresenterFixture.h"

#include "platform/PresenterLog.h"

#include <cstdio>
#include <unistd.h>

namespace {

class UnattachableSharedMemoryTest : public PresenterTest {
protected:
    static void SetUpTestSuite() {
        if (::geteuid() != 0) return;
        server = new XvfbServer(true);
        if (!server->name().empty()) display = XOpenDisplay(server->name().c_str());
    }
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "a server in an IPC namespace of its own needs root (unshare --ipc)";
        log_ = std::tmpfile();
        ASSERT_NE(log_, nullptr);
        platform::setPresenterLog(log_);
        ::testing::internal::CaptureStderr();
        PresenterTest::SetUp();
    }
    void TearDown() override {
        collect();
        PresenterTest::TearDown();
    }
    // What the presenter said on standard error and in the log, once it is stopped.
    void collect() {
        if (!log_) return;
        platform::testing::stopPresenter();
        said_ = ::testing::internal::GetCapturedStderr();
        platform::setPresenterLog(nullptr);
        std::rewind(log_);
        logged_.resize(4096);
        logged_.resize(std::fread(logged_.data(), 1, logged_.size(), log_));
        std::fclose(log_);
        log_ = nullptr;
    }
    static bool allOf(const platform::testing::tPixels& p, std::uint32_t colour, int width, int height) {
        return p.width == width && p.height == height &&
               std::all_of(p.pixels.begin(), p.pixels.end(), [&](std::uint32_t c) { return c == colour; });
    }

    std::FILE* log_ = nullptr;
    std::string said_;
    std::string logged_;
};

TEST_F(UnattachableSharedMemoryTest, TheWindowShowsWhatWasDrawnAndTheFallBackIsSaidOnce) {
    HWND w = shown(WS_POPUP, 120, 80);
    fill(w, RECT{0, 0, 120, 80}, kRed);
    EXPECT_TRUE(settle([&] { return allOf(onScreen(w), kRed, 120, 80); })) << "the window does not show its red";
    // A new size takes a new image, which asks for no shared memory again.
    SetWindowPos(w, nullptr, 0, 0, 160, 100, SWP_NOMOVE | SWP_NOZORDER);
    platform::testing::pumpUntilIdle();
    fill(w, RECT{0, 0, 160, 100}, kBlue);
    EXPECT_TRUE(settle([&] { return allOf(onScreen(w), kBlue, 160, 100); })) << "the grown window does not show its blue";
    collect();

    const std::string line = "presenter: the X display " + server->name() + " cannot attach shared memory";
    const std::size_t first = said_.find(line);
    EXPECT_NE(first, std::string::npos) << said_;
    EXPECT_EQ(said_.find(line, first + 1), std::string::npos) << "said more than once: " << said_;
    EXPECT_EQ(said_.find("X error"), std::string::npos) << said_;
    EXPECT_NE(logged_.find(line), std::string::npos) << "not in the log: " << logged_;
}

}  // namespace
