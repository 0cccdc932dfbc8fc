// Start-up of the link: the station announces itself once, asks for invoice numbers when a
// printer is set, shows the welcome text, layout and idle prompt, and sets its timers.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/link_fixture.h"
#include "ui/customer_interface.h"

namespace ps::test {
namespace {

TEST(LinkStartup, ConnectsAndAnnouncesItselfExactlyOnce) {
    LinkStation st;
    st.start();
    st.loop().advance(100);
    EXPECT_EQ(st.server.messages(), std::vector<std::string>{"Space?OK"});
    EXPECT_EQ(st.label("Lab_ConnMode").caption(), "連線中");
    EXPECT_EQ(st.server.connectionCount(), 1);
    // While no free-space count has come, every heartbeat tick asks again.
    st.loop().advance(5000);
    EXPECT_EQ(st.server.messagesStartingWith("Space?OK").size(), 2u);
    st.server.send(sim::CarParkServer::command("SpaceData", {"100", "30", "20"}));
    st.loop().advance(10000);
    EXPECT_EQ(st.server.messagesStartingWith("Space?OK").size(), 2u);
    EXPECT_EQ(st.label("Label57").caption(), "50");
}

TEST(LinkStartup, AsksForInvoiceNumbersOnceWhenAPrinterIsSet) {
    LinkStation st("[Client]\nPrinterCom=2\nMachineID=3");
    st.start();
    st.loop().advance(100);
    EXPECT_EQ(st.server.messages(), (std::vector<std::string>{"Space?OK", "CheckInvoiceSN?3?OK"}));
}

TEST(LinkStartup, ServerDownShowsTheFailureAndTriesOnceMoreForTheInvoiceNumbers) {
    LinkStation st("[Client]\nPrinterCom=2");
    st.server.refuse();
    st.start();
    EXPECT_EQ(st.label("Lab_ConnMode").caption(), "連線失敗");
    EXPECT_TRUE(st.server.messages().empty());
    // The dropped request is not lost silently.
    const auto log = st.errorLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("CheckInvoiceSN?1?OK"), std::string::npos);
}

TEST(LinkStartup, WelcomeLayoutAndPromptFollowTheSettings) {
    struct Case {
        const char* ini;
        const char* message;
        const char* title;
    };
    const Case cases[] = {
        {"[Server]\nIP=127.0.0.1\n[Client]\nParkName=北門\nFlash=0",
         "歡迎光臨北門\r\n請輸入您要繳費的代碼", "繳費代碼"},  // the layout text stays
        {"[Client]\nParkName=北門\nFlash=0\nEnSingleOBO=1\nEnMutileOBO=1",
         "歡迎光臨北門\r\n請輸入您要繳費的車位編號\r\n請輸入您要繳費的車位編號", "車位編號"},
        {"[Client]\nParkName=北門\nFlash=0\nEnMutileOBO=1",
         "歡迎光臨北門\r\n請輸入您要繳費的代碼\r\n請輸入您要繳費的代碼", "繳費代碼"},
        {"[Client]\nParkName=北門\nFlash=0\nMifareCardReaderCom=4\nEnSingleOBO=1",
         "歡迎光臨北門\r\n請輸入您要繳費的車位編號\r\n請感應您的進場晶片", "車位編號"},
        {"[Client]\nParkName=北門\nFlash=1\nEnTouch=0\newtk3000Com=2", "歡迎光臨北門", "繳費代碼"},
    };
    for (const auto& c : cases) {
        LinkStation st(c.ini);
        // The prompt stands on the message line until the kiosk's last steps say the station is
        // starting ("程式啟動中"); the return to idle puts the prompt back later.
        std::vector<std::string> shown;
        st->screen().onChange("Lab_Message", Prop::Caption,
                              [&] { shown.push_back(st.label("Lab_Message").caption()); });
        st.start();
        EXPECT_NE(std::find(shown.begin(), shown.end(), c.message), shown.end()) << c.ini;
        EXPECT_EQ(st.label("Lab_Message").caption(), "程式啟動中") << c.ini;
        EXPECT_EQ(st.label("Label75").caption(), c.title) << c.ini;
        EXPECT_EQ(st.label("frmMain").caption(), "北門  收費程式");
    }
}

TEST(LinkStartup, HeartbeatIntervalAbove32SecondsStillWorks) {
    LinkStation st("[Client]\nConnTime=40");
    st.start();
    EXPECT_EQ(st.link().Timer1().interval(), 40000);
    EXPECT_TRUE(st.link().Timer1().enabled());
    st.server.clearMessages();
    // A 16-bit product would have left the designed 5 s; nothing comes for 30 s.
    st.loop().advance(30000);
    EXPECT_TRUE(st.server.messages().empty());
    st.loop().advance(10000);
    EXPECT_EQ(st.server.messages(), std::vector<std::string>{"Space?OK"});
}

// The heartbeat's own idle reset is kept out of the way (100 s): the message's return to idle is
// Timer_ReSet's alone.
TEST(LinkStartup, IdleResetAbove32SecondsStillReturnsToIdle) {
    LinkStation st("[Client]\nshowtime=40\nConnTime=100");
    st.start();
    EXPECT_EQ(st->ui().Timer_ReSet().interval(), 40000);
    // Past the start-up's own return to idle, which the same timer makes.
    st.loop().advance(45000);
    st->ui().ShowMessage("將資料傳送至主機");
    // A 16-bit product would have left the designed interval 0: a message that never goes.
    st.loop().advance(39000);
    EXPECT_EQ(st.label("Lab_Message").caption(), "將資料傳送至主機");
    st.loop().advance(1500);
    EXPECT_NE(st.label("Lab_Message").caption(), "將資料傳送至主機");
    EXPECT_FALSE(st->ui().Timer_ReSet().enabled());
}

TEST(LinkStartup, ListensOnSockPort2AtStartThenOn3520FromTheFirstTick) {
    LinkStation st("[Client]\nSockPort2=3525");
    // A peer's connect to the station: whether the station took it.
    auto connects = [&](int port) {
        auto peer = st.platform.createTcpSocket();
        peer->connect("127.0.0.1", port);
        st.loop().advance(10);
        return std::pair{peer->state() == kSockConnected, std::move(peer)};
    };
    st.start();
    EXPECT_EQ(st.link().Winsock2Port(), 3525);
    EXPECT_EQ(st.link().Winsock2State(), kSockListening);
    EXPECT_FALSE(connects(3520).first);
    {
        auto [taken, peer] = connects(3525);
        EXPECT_TRUE(taken);
        peer->close();
    }
    // The first tick listens on the fixed port, and so does every tick after it.
    st.loop().advance(5100);
    EXPECT_EQ(st.link().Winsock2Port(), 3520);
    EXPECT_EQ(st.link().Winsock2State(), kSockListening);
    EXPECT_FALSE(connects(3525).first);
    // A peer on the listener is accepted, heard and never obeyed.
    auto [taken, peer] = connects(3520);
    ASSERT_TRUE(taken);
    EXPECT_EQ(st.link().Winsock2State(), kSockConnected);
    peer->send("CheckLive?OK");
    st.loop().advance(500);
    EXPECT_TRUE(st.server.messagesStartingWith("IsLive").empty());
    peer->close();
    st.loop().advance(5000);
    EXPECT_EQ(st.link().Winsock2Port(), 3520);
    EXPECT_EQ(st.link().Winsock2State(), kSockListening);
}

}  // namespace
}  // namespace ps::test
