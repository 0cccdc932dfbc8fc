// Story: a driver touches the main screen. On a touch panel a touch on the message line or on the
// right-hand picture asks for the touch keypad; without one it does nothing. The operator's exit
// spot ends the station as Esc does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scenarios/scenario.h"
#include "station/kiosk_window.h"
#include "ui/customer_interface.h"

namespace ps::test {
namespace {

TEST(ScreenClicks, TheMessageLineAndTheRightPictureAskForTheTouchKeypadOnATouchPanel) {
    struct Case {
        int enTouch;
        const char* control;
    };
    // Each control is touched once with a touch panel and once without, so the same click is shown
    // to depend only on EnTouch.
    const Case cases[] = {{1, "Lab_Message"}, {1, "Picture1"}, {0, "Lab_Message"}, {0, "Picture1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.control) + " EnTouch=" + std::to_string(c.enTouch));
        // A new Scenario for each case gives a fresh program folder and Client.ini, so nothing one
        // click changed carries into the next case.
        Scenario s("[Client]\nParkName=北門停車場\nEnTouch=" + std::to_string(c.enTouch) + "\n");
        ASSERT_TRUE(s.start());
        s.seconds(15);  // back at idle
        // Fixed sizes for the keypad picture, so the window the click gives the video can be
        // checked against known numbers.
        s.screen()["frm_Touch.Picture3"].setWidth(9600);
        s.screen()["frm_Touch.Picture3"].setHeight(7200);
        // Hidden first, so the touch-panel case proves the click shows them again.
        s.screen()["Picture2"].setVisible(false);
        s.screen()["Lab_Rebate"].setVisible(false);
        // Taken before the click, so the case without a touch panel can prove that nothing moved,
        // changed or played.
        const std::string before = s.caption("Lab_Message");
        const int topBefore = s.screen()["Lab_Message"].top();
        const size_t mciBefore = s.station().ui().mciCommands().size();

        s.screen().click(c.control);

        if (c.enTouch == 1) {
            EXPECT_EQ(s.caption("Lab_Message"), "北門停車場\r\n請使用觸控鍵盤輸入您要繳費的代碼");
            EXPECT_TRUE(s.screen()["Picture2"].visible());
            EXPECT_EQ(s.screen()["Lab_Message"].top(), 1155);
            EXPECT_TRUE(s.screen()["Lab_Rebate"].visible());
            const auto& mci = s.station().ui().mciCommands();
            // Guards the end() - 3 below, which needs at least three commands.
            ASSERT_GE(mci.size(), 3u);
            EXPECT_EQ(std::vector<std::string>(mci.end() - 3, mci.end()),
                      (std::vector<std::string>{"put MyAVI window at 0 0 640 480", "stop MyAVI",
                                                "play MyAVI"}));
        } else {
            EXPECT_EQ(s.caption("Lab_Message"), before);
            EXPECT_FALSE(s.screen()["Picture2"].visible());
            EXPECT_EQ(s.screen()["Lab_Message"].top(), topBefore);
            EXPECT_FALSE(s.screen()["Lab_Rebate"].visible());
            EXPECT_EQ(s.station().ui().mciCommands().size(), mciBefore);
        }
        // No touch on these controls may end the station.
        EXPECT_FALSE(s.station().state().gQuitProgram);
    }
}

TEST(ScreenClicks, TheExitSpotEndsTheStationAsEscDoes) {
    Scenario s("[Client]\nEnTouch=0\n");
    ASSERT_TRUE(s.start());
    s.station().kiosk().ShowMainScreen();
    s.seconds(1);
    SimKiosk& kiosk = s.platform.kiosk();
    // Cleared after the main screen is shown, so the journal's last entry comes from the click
    // alone.
    kiosk.clearJournal();

    s.screen().click("Label13");

    EXPECT_TRUE(s.station().state().gQuitProgram);
    ASSERT_FALSE(kiosk.journal().empty());
    EXPECT_EQ(kiosk.journal().back(), "quit");
    // Ending as Esc does leaves no keyboard hook installed and the taskbar shown, with no
    // exception escaping the loop.
    EXPECT_EQ(kiosk.keyboardHookCount(), 0u);
    EXPECT_TRUE(kiosk.taskbarVisible());
    EXPECT_TRUE(s.platform.loop().uncaught().empty());
}

}  // namespace
}  // namespace ps::test
