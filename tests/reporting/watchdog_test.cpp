// The acknowledgement watchdog: the single resend of an unanswered live report, the reconnect
// while the link is down, and what becomes of a report whose wait ends unanswered.
#include <gtest/gtest.h>

#include "support/payment_story.h"
#include "support/station_fixture.h"

namespace ps {
namespace {

constexpr const char* kLive = "PayInfo?A123?80?0?0?1?0?OK";
constexpr const char* kStored = "PayInfo2?A123?100?0?0?0?0?OK";

struct WatchdogTest : ::testing::Test {
    test::SimStation s;
    test::AckingServer server{s.platform, s.loop(), [this] { return s.station.get(); }};
    Reporting& r() { return s->reporting(); }
    const std::vector<std::string>& received() { return server.server.messages(); }
    // Advances the simulated clock to this many milliseconds since the station was made.
    void at(int64_t ms) { s.loop().advance(ms - s.loop().monotonicMs()); }

    WatchdogTest() {
        s->CreateWorkingFolders();
        s->settings().gServerIP = test::kServerHost;
        s->state().mDebugMode = true;
        // Connected before the payment: the report then sends at once, at 1001 ms, between the
        // watchdog's ticks at 1000 and 2000.
        s->server().ReconnectBeforeSend(s->server().Winsock1(), 1.0);
    }
    void reportCash() {
        test::OpenPayment(*s, {});
        r().SendPayInfoCash();
    }
};

TEST_F(WatchdogTest, AnAcknowledgementBeforeTheThirdTickStopsTheResend) {
    reportCash();
    at(20000);
    EXPECT_EQ(received(), (std::vector<std::string>{kLive}));
    EXPECT_TRUE(r().mPayInfoAck);
    EXPECT_EQ(r().gPayInfoWait, 0);
    EXPECT_FALSE(r().LiveReportWaiting());
    EXPECT_TRUE(r().StoredReports().empty());
    EXPECT_TRUE(r().store().waitingReports().empty());
}

TEST_F(WatchdogTest, AnUnansweredReportIsResentOnceAtTheThirdTickThenFiled) {
    server.acknowledges = false;
    reportCash();
    EXPECT_EQ(r().gPayInfoMsg, kLive);
    EXPECT_EQ(r().store().waitingReports().size(), 1u);
    at(3999);
    EXPECT_EQ(received().size(), 1u);
    at(4000);
    EXPECT_EQ(received(), (std::vector<std::string>{kLive, kLive}));
    EXPECT_TRUE(r().StoredReports().empty()) << "the resend is still given its time";
    at(60000);
    EXPECT_EQ(received().size(), 2u) << "one resend, acknowledged or not";
    EXPECT_EQ(r().gPayInfoWait, 0);
    // The unanswered report is not lost: its stored form waits in ReSend for the replay.
    EXPECT_FALSE(r().LiveReportWaiting());
    EXPECT_EQ(test::StoredLines(*s), (std::vector<std::string>{kStored}));
    EXPECT_TRUE(r().store().waitingReports().empty());
}

TEST_F(WatchdogTest, WhileTheLinkIsDownEveryThirdTickTriesOneReconnect) {
    server.acknowledges = false;
    reportCash();
    s.loop().scheduleIn(300, [&] {
        s.platform.net().setUnreachable(test::kServerHost, true);
        server.server.dropConnections();
    });
    at(4000);  // the countdown reaches 0: one reconnect attempt with its 1-s wait
    EXPECT_EQ(s.loop().monotonicMs(), 5001);
    EXPECT_EQ(r().gPayInfoWait, 3) << "re-armed after the failed attempt";
    EXPECT_EQ(received().size(), 1u);

    s.platform.net().setUnreachable(test::kServerHost, false);
    server.acknowledges = true;
    at(8000);  // next zero: reconnect, then the single resend
    at(9001);
    EXPECT_EQ(received(), (std::vector<std::string>{kLive, kLive}));
    at(30000);
    EXPECT_EQ(received().size(), 2u);
    EXPECT_FALSE(r().LiveReportWaiting());
    EXPECT_TRUE(r().StoredReports().empty()) << "acknowledged: nothing to replay";
    EXPECT_TRUE(r().store().waitingReports().empty());
}

TEST_F(WatchdogTest, AnIdleCountdownSendsNothing) {
    r().gPayInfoMsg = "PayInfo?OLD?80?0?0?1?0?OK";
    r().mPayInfoAck = false;
    at(10000);
    EXPECT_TRUE(received().empty());
}

TEST_F(WatchdogTest, TheReplayArmingTheCountdownNeverResendsAnOldReport) {
    reportCash();
    at(3000);
    ASSERT_FALSE(r().LiveReportWaiting());
    r().StoredReportSending();  // as the heartbeat does before a replayed line
    EXPECT_EQ(r().gPayInfoWait, 3);
    EXPECT_FALSE(r().mPayInfoAck);
    at(20000);
    EXPECT_EQ(received(), (std::vector<std::string>{kLive}));
}

TEST_F(WatchdogTest, ReArmingAfterTheResendSendsTheLiveReportNoMore) {
    server.acknowledges = false;
    reportCash();
    at(4000);
    ASSERT_EQ(received().size(), 2u);
    r().StoredReportSending();  // a replay that did not hold off
    at(30000);
    EXPECT_EQ(received().size(), 2u);
    EXPECT_EQ(test::StoredLines(*s), (std::vector<std::string>{kStored}));
}

TEST_F(WatchdogTest, AStoredReportsAcknowledgementIsNotTheLiveReports) {
    server.acknowledges = false;
    reportCash();
    at(1500);
    r().PayInfoAcknowledged("RePayInfo2");
    EXPECT_TRUE(r().mPayInfoAck);
    EXPECT_TRUE(r().StoredReportAcknowledged());
    EXPECT_TRUE(r().LiveReportWaiting());
    at(4000);
    EXPECT_EQ(received(), (std::vector<std::string>{kLive, kLive}));
    r().PayInfoAcknowledged("RePayInfoMifare");
    EXPECT_FALSE(r().LiveReportWaiting());
    at(20000);
    EXPECT_TRUE(r().StoredReports().empty());
    EXPECT_TRUE(r().store().waitingReports().empty());
}

TEST_F(WatchdogTest, SomethingElseIsNoAcknowledgement) {
    server.acknowledges = false;
    reportCash();
    r().PayInfoAcknowledged("RePay");
    EXPECT_FALSE(r().mPayInfoAck);
    EXPECT_TRUE(r().LiveReportWaiting());
    EXPECT_NE(s->screen()["List3"].items().back().find("RePay"), std::string::npos);
}

TEST_F(WatchdogTest, ANewerReportTakesTheWatchdogOverAndTheOlderIsFiled) {
    server.acknowledges = false;
    reportCash();
    at(2500);
    test::OpenedPayment b;
    b.code = "B7", b.fee = "30", b.paid = "30";
    test::OpenPayment(*s, b);
    r().SendPayInfoCash();
    EXPECT_EQ(test::StoredLines(*s), (std::vector<std::string>{kStored}));
    at(20000);
    EXPECT_EQ(received(), (std::vector<std::string>{kLive, "PayInfo?B7?30?0?0?1?0?OK",
                                                    "PayInfo?B7?30?0?0?1?0?OK"}));
    EXPECT_EQ(test::StoredLines(*s),
              (std::vector<std::string>{kStored, "PayInfo2?B7?30?0?0?0?0?OK"}));
}

}  // namespace
}  // namespace ps
