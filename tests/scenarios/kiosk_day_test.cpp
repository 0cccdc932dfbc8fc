// Story: the station comes up as a kiosk, owns the keyboard, and goes down again in order.
#include <gtest/gtest.h>

#include <algorithm>

#include "scenarios/scenario.h"
#include "station/kiosk_window.h"

namespace ps::test {
namespace {

bool Before(const std::vector<std::string>& j, const std::string& a, const std::string& b) {
    const auto ia = std::find(j.begin(), j.end(), a);
    const auto ib = std::find(j.begin(), j.end(), b);
    return ia != j.end() && ib != j.end() && ia < ib;
}

TEST(KioskStory, ComesUpFullScreenOwnsTheKeyboardAndShutsDownInOrder) {
    Scenario s("[Client]\nEnTouchForm=1\n");
    SimKiosk& kiosk = s.platform.kiosk();
    kiosk.setCurrentDisplayMode({1280, 1024, 32});
    std::vector<int16_t> keys;
    auto handler = s.station().kiosk().keyDown;
    s.station().kiosk().keyDown = [&](int16_t& key, int16_t& shift) {
        keys.push_back(key);
        handler(key, shift);
    };

    ASSERT_TRUE(s.start());
    s.station().kiosk().ShowMainScreen();
    s.seconds(1);

    // The load's kiosk stretch, in its order: the display mode, the window procedure, the
    // topmost screens, the hidden taskbar, the keyboard hook; then the main screen appears and
    // takes the focus with a double click at (6, 6).
    const auto& j = kiosk.journal();
    EXPECT_TRUE(Before(j, "changeDisplayMode 1440x900x32", "setWindowProcedure"));
    EXPECT_TRUE(Before(j, "setWindowProcedure", "setTopmost Main on"));
    EXPECT_TRUE(Before(j, "setTopmost Main on", "setTopmost Touch on"));
    EXPECT_TRUE(Before(j, "setTopmost Touch on", "setTaskbarVisible hide"));
    EXPECT_TRUE(Before(j, "setTaskbarVisible hide", "installKeyboardHook 1"));
    EXPECT_TRUE(Before(j, "installKeyboardHook 1", "showWindow Main Show"));
    EXPECT_EQ(kiosk.cursorPos(), std::make_pair(6, 6));
    EXPECT_TRUE(s.screen()["frm_Touch"].visible());

    // A driver types a code on the keypad and presses Enter; Alt+Tab gets nowhere.
    for (int16_t k : {97, 98, 99, 100, 13}) s.press(k);
    EXPECT_TRUE(kiosk.pressKey(9, true));
    EXPECT_EQ(keys, (std::vector<int16_t>{97, 98, 99, 100, 13, 9}));
    EXPECT_TRUE(kiosk.passedKeys().empty());
    s.seconds(0.1);
    EXPECT_EQ(s.server.messagesStartingWith("PayMoney?"),
              std::vector<std::string>{"PayMoney?1234?1?OK"});

    // An hour in which another program pops up twice: with the touch keypad the station puts
    // its screens back on top and gives the keypad the focus.
    kiosk.clearJournal();
    for (int i = 0; i < 2; ++i) {
        s.seconds(1800);
        kiosk.activate(StationWindow::Main);  // the driver touches the main screen
        s.seconds(1);
        kiosk.activateOtherProgram();
        s.seconds(1);
        EXPECT_TRUE(kiosk.isForeground(StationWindow::Touch));
    }
    EXPECT_EQ(std::count(kiosk.journal().begin(), kiosk.journal().end(), "setFocus Touch"), 2);

    // The operator's exit: Esc through the hook.
    kiosk.clearJournal();
    s.press(27);
    EXPECT_TRUE(s.station().state().gQuitProgram);
    EXPECT_TRUE(Before(kiosk.journal(), "removeKeyboardHook 1", "setTaskbarVisible show"));
    EXPECT_TRUE(Before(kiosk.journal(), "setWindowProcedure", "changeDisplayMode 1280x1024x32"));
    EXPECT_TRUE(Before(kiosk.journal(), "changeDisplayMode 1280x1024x32", "showCursor on"));
    EXPECT_EQ(kiosk.journal().back(), "quit");
    EXPECT_TRUE(kiosk.taskbarVisible());
    EXPECT_FALSE(kiosk.topmost(StationWindow::Main));
    EXPECT_EQ(kiosk.keyboardHookCount(), 0u);
    EXPECT_TRUE(s.platform.loop().uncaught().empty());
}

}  // namespace
}  // namespace ps::test
