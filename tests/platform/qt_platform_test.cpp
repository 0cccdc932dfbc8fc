// The window-system services of the Qt platform, and the stop signals of its programs.
#include "platform/qt/qt_platform.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <QGuiApplication>
#include <string>

#include "platform/qt/qt_signal_quit.h"
#include "platform/qt_wait.h"
#include "support/station_fixture.h"

namespace ps {
namespace {

TEST(QtPlatformTest, AnOffScreenRunHasNoDisplay) {
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
        GTEST_SKIP() << "runs with the off-screen platform";
    }
    test::TempDir dir;
    EXPECT_FALSE(MakeQtPlatform(dir.path())->hasDisplay());
}

TEST(QtPlatformTest, ConsoleLinesGoToStandardError) {
    test::TempDir dir;
    auto platform = MakeQtPlatform(dir.path());
    testing::internal::CaptureStderr();
    platform->consoleLine("系統已啟動..或是在背景執行中");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "系統已啟動..或是在背景執行中\n");
}

TEST(QtPlatformTest, AStopSignalIsTakenUpByTheLoopInsteadOfEndingTheProgram) {
    test::TempDir dir;
    auto platform = MakeQtPlatform(dir.path());
    QuitOnSignals stop;
    EXPECT_FALSE(stop.stopRequested());
    testing::internal::CaptureStderr();
    ASSERT_EQ(::raise(SIGTERM), 0);
    const bool seen = test::WaitFor(platform->loop(), [&] { return stop.stopRequested(); });
    const std::string console = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(seen);
    EXPECT_EQ(stop.signal(), SIGTERM);
    // The console says it stops, not which signal a script sent for the operator's Ctrl-C.
    EXPECT_NE(console.find("stopping\n"), std::string::npos) << console;
    EXPECT_EQ(console.find("signal"), std::string::npos) << console;
}

}  // namespace
}  // namespace ps
