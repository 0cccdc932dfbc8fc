// The window-system services of the Qt platform.
#include "platform/qt/qt_platform.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <string>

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

}  // namespace
}  // namespace ps
