// Stories of a station with a second host beside the central car-park server: a payment the
// second host starts or closes takes the second host's rules (its fee start reads fields 1 to 9
// only, its payment result leaves the countdown running, knows no free period and no monthly-rent
// texts, and its "LogOut?" goes back to it), and every answer goes back on the link that asked.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "ipass/ipass.h"
#include "support/cash_site.h"

namespace ps::test {
namespace {

constexpr int kGatePort = 5;

struct SecondHostSite {
    CashSite site;
    sim::CarParkServer& central = site.server;
    sim::CarParkServer& second = *site.second;

    explicit SecondHostSite(const std::string& ini = {})
        : site({.hopper5Fitted = false,
                .extraIni = "EnVoice=1\n" + ini,
                .extraPorts = {kGatePort},
                .beforeStart =
                    [](const std::filesystem::path& home) {
                        std::filesystem::create_directories(home / "Voice");
                        for (const char* f : {"13.mp3", "14.mp3", "15.mp3"})
                            std::ofstream(home / "Voice" / f) << "ID3";
                    },
                .secondHost = "second-host"}) {
        site.advance(100);
    }
    Station& station() { return site.station(); }
    Control& label(const char* name) { return site.label(name); }
    void advance(int64_t ms) { site.advance(ms); }
    bool played(const std::string& voice) {
        const auto& all = site.st.platform.audio().played();
        return std::any_of(all.begin(), all.end(),
                           [&](const std::string& f) { return f.ends_with("/" + voice); });
    }
    // A payment of 1234 opened by the central server, with 30 of the fee of 50 paid.
    void openPayment(const std::string& mode = "停車費") {
        central.send("StartPay?1234?125?" + mode + "?50?0?1?0?0?2026/01/01 06:00:00?OK");
        advance(1500);
        site.coin10->insert(3);
        advance(2000);
    }
};

TEST(SecondHost, BothHostsAreConnectedAndEachGetsItsOwnAnswers) {
    SecondHostSite t;
    ASSERT_EQ(t.station().server().Winsock4().state(), kSockConnected);
    ASSERT_EQ(t.second.connectionCount(), 1);
    t.second.send("CheckLive?OK");
    t.central.send("CoinCount?OK");
    t.advance(100);
    EXPECT_EQ(t.second.messages(), std::vector<std::string>{"IsLive?OK"});
    EXPECT_EQ(t.central.messagesStartingWith("ReSponeCoinCount").size(), 1u);
    EXPECT_TRUE(t.central.messagesStartingWith("IsLive").empty());

    // A receipt amount kept for a full receipt is confirmed to the host that sent it.
    t.station().settings().gPrintMode = 0;
    t.second.send("RePrintData?120?OK");
    t.advance(100);
    ASSERT_EQ(t.second.messagesStartingWith("AddInvoice_Pro").size(), 1u);
    EXPECT_TRUE(
        t.second.messagesStartingWith("AddInvoice_Pro")[0].starts_with("AddInvoice_Pro?1?120?"));
    EXPECT_TRUE(t.central.messagesStartingWith("AddInvoice_Pro").empty());
}

// The iPass rows go to the host that asked for them, each after its confirmation.
TEST(SecondHost, TheIPassLogIsUploadedOnTheLinkThatAsked) {
    SecondHostSite t;
    t.site.st.loop().setNow({2024, 3, 5, 11, 0, 0});
    t.station().ipass().AddIPassLog("BBBBBBBB", "2024/3/5 8:00:00", 100, 10, 90, "C", "R", "A");
    t.second.on("AddIPassLogComm", [](const std::vector<std::string>& f) {
        return std::vector<std::string>{sim::CarParkServer::command("RevIPassSuccess", {f.at(1)})};
    });
    t.second.send(sim::CarParkServer::command("GetIPassLog", {"2024-3-5 10:00:00"}));
    t.advance(3000);
    EXPECT_EQ(t.second.messagesStartingWith("AddIPassLogComm"),
              std::vector<std::string>{"AddIPassLogComm?2024/03/05 11:00:00?BBBBBBBB-P?2024/03/05 "
                                       "08:00:00?100?10?90?C?R?A?OK"});
    EXPECT_TRUE(t.central.messagesStartingWith("AddIPassLogComm").empty());
}

// Status "3" is the free period from the central server, an amount owing from the second host.
TEST(SecondHost, StatusThreeIsAnAmountOwingAndTheCountdownRunsOn) {
    SecondHostSite t;
    t.openPayment();
    ASSERT_EQ(t.label("Lab_NeedPay").caption(), "20");
    ASSERT_TRUE(t.site.cash().Timer2().enabled());
    const int16_t left = t.station().state().gCoinTimeLeft;
    ASSERT_GT(left, 0);
    t.second.send("RePayInfo?3?15?X?OK");
    t.advance(200);
    EXPECT_EQ(t.label("Lab_Message").caption(),
              "您尚有20元停車費用未繳清\r\n請繳清停車費用後再取車離場");
    EXPECT_TRUE(t.played("14.mp3"));
    EXPECT_GT(t.station().state().gCoinTimeLeft, 0) << "the second host never ends the countdown";

    t.label("Lab_ID").setTag("");  // reported: the central server's answer is its acknowledgement
    t.central.send("RePayInfo?3?15?X?OK");
    t.advance(200);
    EXPECT_EQ(t.label("Lab_Message").caption(), "還在免費時限內，不需要繳費");
    EXPECT_EQ(t.station().state().gCoinTimeLeft, 0);
}

// A paid monthly rent: the central server's text says the rent is extended, the second host's
// is the parking text.
TEST(SecondHost, APaidMonthlyRentGetsTheParkingText) {
    SecondHostSite t;
    t.openPayment("月租制");
    t.second.send("RePayInfo?2?15?X?OK");
    t.advance(200);
    EXPECT_EQ(t.label("Lab_Message").caption(), "您已繳清費用  請於15分鐘內離場");
    t.label("Lab_ID").setTag("");  // reported: the central server's answer is its acknowledgement
    t.central.send("RePayInfo?2?15?X?OK");
    t.advance(200);
    EXPECT_EQ(t.label("Lab_Message").caption(),
              "您已繳清月租費用，系統將自動延展您的租期，有任何問題請電洽客服，謝謝。");
}

TEST(SecondHost, PaidWithTheGateOpenLogsOutOnTheSecondHostOnly) {
    SecondHostSite t("EnOpenDoor=1\nDoorCom=5\nOpenPrinter=0\n");
    ASSERT_TRUE(t.station().server().MSComm6().isOpen());
    t.openPayment();
    t.central.clearMessages();
    t.second.send("RePayInfo?0?15?X?OK");
    t.advance(200);
    EXPECT_EQ(t.second.messagesStartingWith("LogOut"), std::vector<std::string>{"LogOut?1234?OK"});
    EXPECT_TRUE(t.central.messagesStartingWith("LogOut").empty());
    EXPECT_EQ(t.label("Lab_Message").caption(), "傳送資料至系統\r\n請您稍待一會兒");
}

TEST(SecondHost, ItsFeeStartReadsFieldsOneToNineOnly) {
    SecondHostSite t;
    // The last central fee start left a fee item and a Taiwan Pay amount behind.
    t.label("Label8").setTag("洗車費");
    t.label("Lab_TWPay_Money").setCaption("60");
    t.station().state().gStopIPassPoll = true;

    // "費用制" without field 10 (nothing after the entry time): refused from the central server,
    // a payment from the second host.
    t.central.send("StartPay?F1?125?費用制?80?0?1?0?0?2026/01/01 06:00:00");
    t.advance(1500);
    EXPECT_NE(t.label("Lab_ID").caption(), "F1");
    EXPECT_NE(t.site.errorLog().find("refused, fee item missing"), std::string::npos);
    t.second.send("StartPay?F2?125?費用制?80?0?1?0?0?2026/01/01 06:00:00");
    t.advance(1500);
    EXPECT_EQ(t.label("Lab_ID").caption(), "F2");
    EXPECT_EQ(t.label("Lab_NeedPay2").caption(), "80");
    EXPECT_TRUE(t.site.cash().Timer2().enabled());
    EXPECT_EQ(t.label("Label8").tag(), "洗車費");
    EXPECT_EQ(t.label("Lab_TWPay_Money").caption(), "60");
    EXPECT_TRUE(t.station().state().gStopIPassPoll);
}

TEST(SecondHost, AMonthlyRentWithMoneyPaidHidesTheCardChoice) {
    SecondHostSite t;
    Control& choice = t.label("frm_Touch.Picture1");
    choice.setVisible(true);
    t.second.send("StartPay?M1?125?月租制?500?200?1?0?0?2026/01/01 06:00:00?OK");
    t.advance(500);
    EXPECT_EQ(t.label("Lab_ID").caption(), "M1");
    EXPECT_FALSE(choice.visible());

    // Nothing paid yet: the choice stays as the readers left it.
    SecondHostSite u;
    u.label("frm_Touch.Picture1").setVisible(true);
    u.second.send("StartPay?M2?125?月租制?500?0?1?0?0?2026/01/01 06:00:00?OK");
    u.advance(500);
    EXPECT_EQ(u.label("Lab_ID").caption(), "M2");
    EXPECT_TRUE(u.label("frm_Touch.Picture1").visible());
}

}  // namespace
}  // namespace ps::test
