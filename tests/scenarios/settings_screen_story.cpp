// The operator at the station: the password and the numeric pad's plus open the settings screen,
// a tick and the save reach Client.ini and the running station at once (the server's CheckLive
// is answered with the changer's fields), leaving gives the keypad back, and the close command
// ends the station at the next housekeeping tick.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "platform/text_codec.h"
#include "settings/settings_screen.h"
#include "station/kiosk_window.h"
#include "support/customer_station.h"

namespace ps::test {
namespace {

constexpr int kPlus = 107;  // the numeric pad's plus

TEST(SettingsScreenStory, OpenTickSaveLeaveAndEndTheStation) {
    CustomerStation s;
    for (auto [key, value] : {std::pair{"UseRP420U", "1"},
                              {"UseWP530", "1"},
                              {"CF7000Com", "5"},
                              {"QRCode_Com", "3"},
                              {"ParkName", "北門停車場"}})
        s->ini().WriteIni("Client", key, value);
    s->LoadSettings();
    s->kiosk().InstallKeyboardHook();
    s->server().ReconnectBeforeSend(s->server().Winsock1(), 0.1);
    s.ui().Timer3().setEnabled(true);
    SettingsScreen& screen = s->settingsScreen();
    SimKiosk& kiosk = s.platform.kiosk();
    auto typePassword = [&] {
        for (char c : std::string("8497")) kiosk.pressKey(c);
        kiosk.pressKey(kPlus);
        s.advance(600);  // Timer27 shows it once more
    };

    typePassword();
    ASSERT_TRUE(screen.Visible());
    EXPECT_EQ(s.ctl("frmIni").caption(), "Tevrak端參數設定");
    EXPECT_EQ(screen.ctl("Check13").value(), 0);
    EXPECT_EQ(screen.ctl("Check20").value(), 1);
    EXPECT_EQ(kiosk.keyboardHookCount(), 0u);

    screen.SetCheck("Check27", 1);
    s->screen().click("frmIni.Command1");
    EXPECT_EQ(screen.lastMessage().title, "儲存成功");
    EXPECT_EQ(screen.lastMessage().text, "相關參數已儲存成功");
    // The file in the station's code page with its line ends.
    std::ifstream in(s.dir.path() / "Client.ini", std::ios::binary);
    const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(raw.find("UseRP420U=0\r\n"), std::string::npos);
    EXPECT_NE(raw.find("EnCF7000=1\r\n"), std::string::npos);
    EXPECT_NE(raw.find("QRCode_Com=3\r\n"), std::string::npos);
    EXPECT_NE(raw.find("ParkName=" + Utf8ToBig5("北門停車場").bytes + "\r\n"), std::string::npos);

    s.server.send("CheckLive?OK");
    s.advance(100);
    EXPECT_EQ(s.server.messagesStartingWith("IsLive"),
              std::vector<std::string>{"IsLive?0?0?0?1?OK"});

    s->screen().click("frmIni.Command2");
    EXPECT_FALSE(screen.Visible());
    EXPECT_EQ(kiosk.keyboardHookCount(), 1u);
    typePassword();
    ASSERT_TRUE(screen.Visible());
    EXPECT_EQ(screen.ctl("Check27").value(), 1);

    s->screen().click("frmIni.Command3");
    EXPECT_FALSE(screen.Visible());
    EXPECT_FALSE(kiosk.quitRequested());
    s.advance(1000);
    EXPECT_TRUE(kiosk.quitRequested());
}

}  // namespace
}  // namespace ps::test
