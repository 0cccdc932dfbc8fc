// The station on the Qt kiosk in real windows, as at a card-reader site: the driver presses
// "使用現金" on the touch keypad screen a hundred times in a row. Each press takes the activation
// to the touch screen and the key's handler gives it back to the main screen: two hundred
// activation changes. The station handles each return of the activation once, never one inside
// another's wait, and its touch screen stays above the main screen. Needs an X display (runs on a
// virtual one under platform_tests_on_xvfb.sh, in a network namespace of its own; off-screen it is
// skipped).
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QWidget>
#include <cstdlib>
#include <string>

#include "platform/qt/qt_platform.h"
#include "platform/qt_wait.h"
#include "station/kiosk_window.h"
#include "station/station.h"
#include "support/station_fixture.h"
#include "ui/view/kiosk_view.h"
#include "ui/view/touch_view.h"

namespace ps {
namespace {

constexpr int kPresses = 100;

TEST(ActivationStorm, TwoHundredChangesBetweenTheMainAndTouchScreens) {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X display (runs on a virtual one under platform_tests_on_xvfb.sh)";
    if (std::system("command -v xdotool >/dev/null") != 0) GTEST_SKIP() << "needs xdotool";

    test::TempDir dir;
    test::WriteBig5(dir.path() / "Client.ini",
                    "[Server]\nIP=127.0.0.1\n[Client]\nMachineID=1\nEnTouchForm=1\n");
    auto platform = MakeQtPlatform(dir.path());
    EventLoop& loop = platform->loop();
    Kiosk& kiosk = platform->kiosk();
    {
        Station station(*platform, dir.path());
        KioskView view(station.screen());
        TouchView touch(station.screen(), &view);
        station.Form_Load();
        station.kiosk().ShowMainScreen();
        ASSERT_TRUE(test::WaitFor(
            loop, [&] { return kiosk.activationCounts().activated == 1 && touch.isVisible(); }));
        // The card choice, as a payment shows it.
        station.screen()["frm_Touch.Picture1"].setVisible(true);
        auto* cash = touch.findChild<QWidget*>("frm_Touch.Command3");
        ASSERT_NE(cash, nullptr);
        ASSERT_TRUE(test::WaitFor(loop, [&] { return cash->isVisible(); }));
        const QPoint at = cash->mapToGlobal(cash->rect().center());
        const std::string press = "xdotool mousemove " + std::to_string(at.x()) + " " +
                                  std::to_string(at.y()) + " sleep 0.02 click 1";

        for (int i = 1; i <= kPresses; ++i) {
            // Where the key is drawn the touch screen lies on top: the press is the key's.
            ASSERT_EQ(QApplication::topLevelAt(at), &touch) << "press " << i;
            ASSERT_EQ(std::system(press.c_str()), 0);
            // The key's handler gives the activation back to the main screen; its activation
            // event runs once for this press.
            ASSERT_TRUE(test::WaitFor(
                loop, [&] { return kiosk.activationCounts().activated == 1 + i; }, 15000))
                << "press " << i << ": " << kiosk.activationCounts().activated - 1
                << " activations came back";
        }
        test::RunFor(loop, 300);
        const Kiosk::ActivationCounts& counts = kiosk.activationCounts();
        EXPECT_EQ(counts.activated, 1 + kPresses);
        EXPECT_EQ(counts.deepest, 1);
        EXPECT_TRUE(kiosk.isForeground(StationWindow::Main));
        EXPECT_EQ(QApplication::topLevelAt(at), &touch);
    }
}

}  // namespace
}  // namespace ps
