// The shut-down: every step of the kiosk set-up undone in its order, then the program ends.
#include <gtest/gtest.h>

#include <fstream>

#include "cash/cash.h"
#include "printing/printing.h"
#include "server/server_link.h"
#include "station/kiosk_window.h"
#include "support/station_fixture.h"

namespace ps {
namespace {

using test::SimStation;
using test::WriteBig5;

struct ShutDown : ::testing::Test {
    SimStation st;
    SimKiosk& kiosk() { return st.platform.kiosk(); }
    // The three ports the unload closes, open on COM 1 to 3.
    void openPorts() {
        SerialPort* ports[] = {&st->cash().MSComm1(), &st->printing().MSComm2(),
                               &st->server().MSComm_CarLED()};
        for (int i = 0; i < 3; ++i) {
            st.platform.serial().plug(i + 1);
            ports[i]->setCommPort(i + 1);
            ASSERT_TRUE(ports[i]->open());
        }
    }
};

TEST_F(ShutDown, UndoesTheKioskInOrderAndEnds) {
    kiosk().setCurrentDisplayMode({1920, 1080, 24});
    WriteBig5(st.dir.path() / "Client.ini", "[Client]\nEnNRI=1\n");
    st->Form_Load();
    st->kiosk().ShowMainScreen();
    st.loop().advance(500);
    openPorts();
    kiosk().clearJournal();
    const std::vector<std::string> modesAtStart = st->screen()["List1"].items();
    ASSERT_FALSE(modesAtStart.empty());

    st->Form_Unload();

    const std::vector<std::string> expected = {
        "removeKeyboardHook 1",
        "setTaskbarVisible show",
        "closepaymentmanager",
        "setWindowProcedure",              // the main screen's own procedure again
        "changeDisplayMode 1920x1080x32",  // the size found at start, in full colour
        "setTopmost Main off",
        "setTopmost Touch off",
        "showCursor on",
        "quit",
    };
    EXPECT_EQ(kiosk().journal(), expected);
    // A second's wait before the display mode and one for the display to settle; none after.
    const auto& t = kiosk().journalTimes();
    EXPECT_GE(t[4] - t[3], 1000);
    EXPECT_GE(t[5] - t[4], 1000);
    EXPECT_EQ(t.back(), t[5]);
    // The request goes through the station's display-mode routine, which lists the modes again.
    std::vector<std::string> listed = modesAtStart;
    listed.insert(listed.end(), modesAtStart.begin(), modesAtStart.end());
    EXPECT_EQ(st->screen()["List1"].items(), listed);
    for (int port = 1; port <= 3; ++port)
        EXPECT_FALSE(st.platform.serial().device(port)->isOpen()) << port;
    EXPECT_EQ(kiosk().keyboardHookCount(), 0u);
    EXPECT_TRUE(kiosk().quitRequested());
    EXPECT_TRUE(st.loop().uncaught().empty());
}

TEST_F(ShutDown, WithoutTheValidatorOrADisplayChangeOnlyTheirStepsAreLeftOut) {
    std::ofstream(st.dir.path() / "NoChDisplay.dog");
    kiosk().setTaskbar(0);  // no taskbar found at start: it is shown again all the same
    st->Form_Load();
    kiosk().clearJournal();
    st->Form_Unload();
    const std::vector<std::string> expected = {"removeKeyboardHook 1",
                                               "setTaskbarVisible show",
                                               "setWindowProcedure",
                                               "setTopmost Main off",
                                               "setTopmost Touch off",
                                               "showCursor on",
                                               "quit"};
    EXPECT_EQ(kiosk().journal(), expected);
}

// A start that found no screen size (no display: a width or height of 0) has none to go back
// to: the stop asks for no display mode and leaves the mode list as it is.
TEST(ShutDownWithoutScreenSize, AsksForNoDisplayMode) {
    const DisplayMode found[] = {{0, 0, 24}, {1920, 0, 24}, {0, 1080, 24}};
    for (const DisplayMode& mode : found) {
        SCOPED_TRACE(std::to_string(mode.width) + "x" + std::to_string(mode.height));
        SimStation st;
        st.platform.kiosk().setCurrentDisplayMode(mode);
        st->Form_Load();
        const std::vector<std::string> modesAtStart = st->screen()["List1"].items();
        st.platform.kiosk().clearJournal();
        st->Form_Unload();
        for (const auto& e : st.platform.kiosk().journal())
            EXPECT_EQ(e.find("changeDisplayMode"), std::string::npos) << e;
        EXPECT_EQ(st->screen()["List1"].items(), modesAtStart);
        EXPECT_TRUE(st.platform.kiosk().quitRequested());
    }
}

TEST_F(ShutDown, RunsOnceWhenAskedAgainDuringItsWait) {
    st->Form_Load();
    // The housekeeping timer asks for the unload every second while the quit flag is up.
    auto timer = st.loop().createTimer("Timer3");
    timer->setInterval(200);
    timer->onTick([&] { st->Form_Unload(); });
    timer->setEnabled(true);
    kiosk().clearJournal();
    st->Form_Unload();
    timer->setEnabled(false);
    int quits = 0;
    for (const auto& e : kiosk().journal()) quits += e == "quit";
    EXPECT_EQ(quits, 1);
}

TEST_F(ShutDown, TheWindowSystemClosingTheMainScreenUnloadsIt) {
    st->Form_Load();
    kiosk().requestClose();
    EXPECT_TRUE(kiosk().quitRequested());
    EXPECT_TRUE(kiosk().cursorShown());
}

}  // namespace
}  // namespace ps
