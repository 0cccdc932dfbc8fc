// The main road of a payment, from the first key to the return to idle, on a station started as
// it starts in the car park: the driver types the payment code, the server answers the fee
// query, a 50-dollar coin pays a fee of 30, the 10-dollar hopper pays 20 back, every coin and
// the payment are reported, and the server's acknowledgement closes the payment. It ends either
// at the gate ("LogOut?", the server opens the barrier) or with the offer of a receipt, never
// both; then the station is idle again.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "cash/cash.h"
#include "reporting/reporting.h"
#include "scenarios/scenario.h"
#include "server/server_link.h"
#include "sim/change_hopper_sim.h"
#include "sim/coin_acceptor_sim.h"
#include "station/payment_logs.h"
#include "support/cash_site.h"
#include "ui/customer_interface.h"

namespace ps::test {
namespace {

constexpr int kGatePort = 5;

// Gate port open and receipt printing off: the acknowledgement sends "LogOut?".
const std::string kGateIni = "EnOpenDoor=1\nDoorCom=5\nOpenPrinter=0\n";
// Receipt printing on, printed on the station: the acknowledgement offers the receipt.
const std::string kReceiptIni = "OpenPrinter=1\nPrintMode=1\n";

class MainRoad {
  public:
    explicit MainRoad(const std::string& endingIni)
        : s("[Server]\nIP=127.0.0.1\n[Client]\nMachineID=1\nParkName=測試停車場\nCoinTime=30\n"
            "showtime=10\nEnVoice=1\nCoinCom=1\nCoinCom2=2\nOpenPayCoin=1\nPayCoinCom=7\n" +
            endingIni) {
        auto& serial = s.platform.serial();
        coin10 = std::make_unique<sim::CoinAcceptor>(serial.plug(1), s.platform.loop(), 10);
        coin50 = std::make_unique<sim::CoinAcceptor>(serial.plug(2), s.platform.loop(), 50);
        hopper10 = std::make_unique<sim::ChangeHopper>(serial.plug(7), s.platform.loop(), 10);
        serial.plug(kGatePort);
        for (const char* f : {"index.htm", "NoCoin.htm"}) std::ofstream(s.file(f)) << "site";
        for (const char* f : {"bg1024.jpg", "nocoin.jpg", "nocoin1024.jpg"}) {
            std::ofstream(s.file(f), std::ios::binary) << "\xFF\xD8\xFF\xE0 site";
        }
        std::filesystem::create_directories(s.file("Voice"));
        for (const char* f : {"13.mp3", "14.mp3", "15.mp3"})
            std::ofstream(s.file("Voice") / f) << "ID3";
        // The central server of the car park, as it answers this payment.
        s.server.on("PayMoney", [](const auto&) {
            return std::vector<std::string>{
                "ShowMessage?開始繳費", "StartPay?1234?125?停車費?30?0?1?0?0?2026/01/01 06:00:00"};
        });
        s.server.on("PayInfo", [](const auto& f) {
            return std::vector<std::string>{"RePayInfo?0?15?" + f[1] + "?OK"};
        });
        s.server.on("LogOut", [](const auto&) { return std::vector<std::string>{"OpenDoor?OK"}; });
    }

    // Start-up, then the road up to the server's acknowledgement of the payment.
    void payFiftyForThirty() {
        ASSERT_TRUE(s.start());
        s.seconds(3);
        ASSERT_EQ(s.caption("Lab_ID"), "");

        // The keys come through the keyboard hook the load installed.
        ASSERT_EQ(s.platform.kiosk().keyboardHookCount(), 1u);
        s.type("1234\n");
        EXPECT_TRUE(s.platform.kiosk().passedKeys().empty());
        s.seconds(1);
        ASSERT_EQ(s.caption("Lab_NeedPay"), "30");
        ASSERT_EQ(s.caption("Lab_NeedPay2"), "30");
        ASSERT_TRUE(coin50->accepting());

        ASSERT_EQ(coin50->insert(1), 1);
        // Until the payment's completion and the payout have finished.
        s.seconds(1);
        for (int i = 0; i < 300 && (cash().Timer9().enabled() || cash().hopperBusy()); ++i) {
            s.seconds(0.1);
        }
        s.seconds(0.5);
    }

    Cash& cash() { return s.station().cash(); }
    std::vector<std::string> sent(const std::string& command) {
        return s.server.messagesStartingWith(command);
    }
    // The station's messages that belong to this payment, in the order the server got them.
    std::vector<std::string> paymentMessages() {
        std::vector<std::string> out;
        for (const auto& m : s.server.messages()) {
            for (const char* c : {"PayMoney?", "AddInsertCoinLog?", "PayInfo?", "AddCoinLog?",
                                  "LogOut?", "AddInvoice_Pro?"}) {
                if (m.starts_with(c)) out.push_back(m);
            }
        }
        return out;
    }

    bool played(const std::string& voice) {
        const auto& all = s.platform.audio().played();
        return std::any_of(all.begin(), all.end(),
                           [&](const std::string& f) { return f.ends_with("/" + voice); });
    }

    // Every coin taken reported once, the change paid reported once, the payment once, in that
    // order, logged, and nothing left waiting or stored for a replay.
    void expectMoneyAccountedFor() {
        EXPECT_EQ(coin50->amountTaken(), 50);
        EXPECT_EQ(coin10->amountTaken(), 0);
        EXPECT_EQ(hopper10->amountPaid(), 20);
        // The server answers the report at once, so the closing of the payment may pass the
        // change payout: the order holds among the station's own money messages.
        const auto messages = paymentMessages();
        const auto at = [&](const std::string& m) {
            return std::find(messages.begin(), messages.end(), m) - messages.begin();
        };
        const auto payInfo = std::find_if(messages.begin(), messages.end(), [](const auto& m) {
            return m.starts_with("PayInfo?1234?");
        });
        ASSERT_NE(payInfo, messages.end());
        const auto payInfoAt = payInfo - messages.begin();
        const auto n = static_cast<std::ptrdiff_t>(messages.size());
        EXPECT_EQ(at("PayMoney?1234?1?OK"), 0);
        EXPECT_EQ(at("AddInsertCoinLog?1234?50?錢盒?繳費1?OK"), 1);
        EXPECT_EQ(payInfoAt, 2);
        const auto coinLogAt = at("AddCoinLog?20?1234?0?繳費1?OK");
        EXPECT_GT(coinLogAt, payInfoAt);
        EXPECT_LT(coinLogAt, n);
        const auto logOutAt = at("LogOut?1234?OK");
        if (logOutAt < n) {
            EXPECT_GT(logOutAt, payInfoAt);
        }
        EXPECT_EQ(sent("AddInsertCoinLog").size(), 1u);
        EXPECT_EQ(sent("PayInfo").size(), 1u);
        EXPECT_EQ(sent("AddCoinLog").size(), 1u);

        const std::string log = ReadBig5(PaymentLogPath(s.dir.path(), "", s.platform.loop().now()));
        // The coin has exactly one payment-log line.
        const std::string coinLine = "  1234\t50元";
        const size_t first = log.find(coinLine);
        EXPECT_NE(first, std::string::npos) << log;
        EXPECT_EQ(log.find(coinLine, first + 1), std::string::npos) << log;
        // The change paid is the change reported and the change shown.
        const auto coinLogs = sent("AddCoinLog");
        ASSERT_EQ(coinLogs.size(), 1u);
        EXPECT_EQ(std::to_string(hopper10->amountPaid()), Fields(coinLogs[0])[1]);
        EXPECT_EQ(hopper10->orders(), std::vector<int>{2});
        auto& reporting = s.station().reporting();
        EXPECT_TRUE(reporting.StoredReports().empty());
        EXPECT_TRUE(s.station().state().mPayInfoAck);
        EXPECT_FALSE(reporting.LiveReportWaiting());
        for (const char* folder : {"ReSend", "ReSendWait"}) {
            const auto dir = s.file(folder);
            if (std::filesystem::exists(dir)) {
                EXPECT_TRUE(std::filesystem::is_empty(dir)) << folder;
            }
        }
    }

    // The return-to-idle timer runs showtime seconds from the last message; its first tick
    // only lets the answer to the fee query through (the query is still marked outstanding),
    // the next one returns the station to idle.
    void expectIdleAfterShowtime() {
        s.seconds(21);
        for (const char* l : {"Lab_ID", "Lab_InPut", "Lab_Mode", "Lab_Pay", "Lab_NeedPay",
                              "Lab_NeedPay2", "Label33"}) {
            EXPECT_EQ(s.caption(l), "") << l;
        }
        EXPECT_EQ(s.caption("Lab_Message"), "歡迎光臨測試停車場\r\n請輸入您要繳費的代碼");
        EXPECT_FALSE(s.screen()["Frame1"].visible());
        EXPECT_FALSE(s.screen()["Frame2"].visible());
        const State& st = s.station().state();
        EXPECT_FALSE(st.gPaySession || st.Lock || st.gIsPaying || st.gAskReceipt);
        EXPECT_FALSE(coin50->accepting());
        EXPECT_TRUE(s.platform.loop().uncaught().empty());
    }

    Scenario s;
    std::unique_ptr<sim::CoinAcceptor> coin10, coin50;
    std::unique_ptr<sim::ChangeHopper> hopper10;
};

TEST(MainRoad, AtTheGateTheServerIsToldTheCarLeavesAndOpensTheBarrier) {
    MainRoad road(kGateIni);
    road.payFiftyForThirty();
    ASSERT_TRUE(road.s.station().server().MSComm6().isOpen());
    // The server's "OpenDoor" holds the barrier relay for a second.
    road.s.seconds(2);

    road.expectMoneyAccountedFor();
    EXPECT_EQ(road.sent("LogOut"), std::vector<std::string>{"LogOut?1234?OK"});
    // RTS rests on from the opening of the port; one pulse off and on again.
    const auto& rts = road.s.device(kGatePort).rtsHistory();
    ASSERT_EQ(rts.size(), 3u);
    EXPECT_TRUE(rts[0].second);
    EXPECT_FALSE(rts[1].second);
    EXPECT_TRUE(rts[2].second);
    // At least the relay's second; longer when the change payout's own wait runs inside it.
    EXPECT_GE(rts[2].first - rts[1].first, 1000);
    EXPECT_EQ(road.s.caption("Lab_Message"), "謝謝光臨!祝您行車平安!");
    EXPECT_FALSE(road.s.station().state().gAskReceipt);
    EXPECT_FALSE(road.s.screen()["Frame1"].visible());
    // The car leaves: no paid voice, no receipt voice.
    EXPECT_FALSE(road.played("15.mp3"));
    EXPECT_FALSE(road.played("13.mp3"));

    road.expectIdleAfterShowtime();
}

TEST(MainRoad, WithReceiptPrintingTheDriverIsOfferedAReceiptInstead) {
    MainRoad road(kReceiptIni);
    road.payFiftyForThirty();

    road.expectMoneyAccountedFor();
    EXPECT_TRUE(road.sent("LogOut").empty());
    EXPECT_EQ(road.s.caption("Lab_Message"),
              "您已繳清費用  請於15分鐘內離場\r\n如要列印收據請按 -(減)字鍵");
    EXPECT_TRUE(road.s.station().state().gAskReceipt);
    EXPECT_TRUE(road.s.screen()["Frame1"].visible());
    EXPECT_EQ(road.s.caption("Label17"), "15分鐘");
    EXPECT_TRUE(road.played("13.mp3"));
    EXPECT_TRUE(road.s.device(kGatePort).rtsHistory().empty());

    road.expectIdleAfterShowtime();
    EXPECT_TRUE(road.sent("LogOut").empty());
}

}  // namespace
}  // namespace ps::test
