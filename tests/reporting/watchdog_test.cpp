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
    test::AckingServer server{s.platform};
    Reporting& r() { return s->reporting(); }
    std::vector<std::string> received() { return server.reports(); }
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
    EXPECT_TRUE(s->state().mPayInfoAck);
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
    s->state().mPayInfoAck = false;
    at(10000);
    EXPECT_TRUE(received().empty());
}

// A countdown armed from outside, as a replay that arms it would: only a live report still
// waiting is ever resent, and only once.
void ArmAsAReplayWould(Station& st) {
    st.reporting().gPayInfoWait = 3;
    st.state().mPayInfoAck = false;
}

TEST_F(WatchdogTest, ACountdownArmedFromOutsideNeverResendsAnOldReport) {
    reportCash();
    at(3000);
    ASSERT_FALSE(r().LiveReportWaiting());
    ArmAsAReplayWould(*s);
    at(20000);
    EXPECT_EQ(received(), (std::vector<std::string>{kLive}));
}

TEST_F(WatchdogTest, ReArmingAfterTheResendSendsTheLiveReportNoMore) {
    server.acknowledges = false;
    reportCash();
    at(4000);
    ASSERT_EQ(received().size(), 2u);
    ArmAsAReplayWould(*s);
    at(30000);
    EXPECT_EQ(received().size(), 2u);
    EXPECT_EQ(test::StoredLines(*s), (std::vector<std::string>{kStored}));
}

TEST_F(WatchdogTest, AStoredReportsAcknowledgementIsNotTheLiveReports) {
    server.acknowledges = false;
    reportCash();
    server.server.sendLater("RePayInfo2?OK", 500);
    at(1600);
    EXPECT_TRUE(r().LiveReportWaiting());
    at(4000);
    EXPECT_EQ(received(), (std::vector<std::string>{kLive, kLive}));
    server.server.send("RePayInfoMifare?0?15?X?OK");
    at(4100);
    EXPECT_FALSE(r().LiveReportWaiting());
    EXPECT_TRUE(s->state().mPayInfoAck);
    at(20000);
    EXPECT_TRUE(r().StoredReports().empty());
    EXPECT_TRUE(r().store().waitingReports().empty());
}

TEST_F(WatchdogTest, AFlagSetWithoutTellingTheReportStillEndsItsWait) {
    server.acknowledges = false;
    reportCash();
    at(1500);
    s->state().mPayInfoAck = true;
    at(2000);
    EXPECT_FALSE(r().LiveReportWaiting());
    at(20000);
    EXPECT_EQ(received(), (std::vector<std::string>{kLive}));
    EXPECT_TRUE(r().store().waitingReports().empty());
    EXPECT_TRUE(r().StoredReports().empty());
}

// Each report keeps its own wait: a newer report going out neither files the older one nor takes
// its resend; each is resent once at its own third tick and filed when that goes unanswered.
TEST_F(WatchdogTest, ANewerReportLeavesTheOlderItsOwnWait) {
    server.acknowledges = false;
    reportCash();
    at(2500);
    test::OpenedPayment b;
    b.code = "B7", b.fee = "30", b.paid = "30";
    test::OpenPayment(*s, b);
    r().SendPayInfoCash();
    EXPECT_TRUE(test::StoredLines(*s).empty()) << "the older report still waits";
    at(4000);
    EXPECT_EQ(received(), (std::vector<std::string>{kLive, "PayInfo?B7?30?0?0?1?0?OK", kLive}));
    at(20000);
    EXPECT_EQ(received(), (std::vector<std::string>{kLive, "PayInfo?B7?30?0?0?1?0?OK", kLive,
                                                    "PayInfo?B7?30?0?0?1?0?OK"}));
    EXPECT_EQ(test::StoredLines(*s),
              (std::vector<std::string>{kStored, "PayInfo2?B7?30?0?0?0?0?OK"}));
}

// The car park acknowledges 7.5 s late, after the resend went unanswered and the report was
// filed in ReSend, while the heartbeat replays ReSend every 5 s (first at 7.5 s). The filed copy
// waits for such an answer and the answer takes it back: the payment reaches the car park twice,
// the live send and its resend, never a third time from the replay.
TEST_F(WatchdogTest, ALateAcknowledgementTakesTheFiledReportBack) {
    server.answerDelayMs = 7500;
    reportCash();
    at(2500);
    test::StartHeartbeat(*s);
    at(7400);
    ASSERT_EQ(test::StoredLines(*s), (std::vector<std::string>{kStored})) << "filed by now";
    at(70000);
    EXPECT_EQ(received(), (std::vector<std::string>{kLive, kLive}));
    EXPECT_TRUE(r().StoredReports().empty());
    EXPECT_TRUE(r().store().waitingReports().empty());
}

// No answer at all: the filed report is held back from the replay for a minute after its first
// send, then replayed once like any stored report.
TEST_F(WatchdogTest, AReportFiledUnansweredIsReplayedAfterItsMinute) {
    server.acknowledges = false;
    reportCash();
    test::StartHeartbeat(*s);
    at(55000);
    EXPECT_EQ(received(), (std::vector<std::string>{kLive, kLive}));
    EXPECT_EQ(test::StoredLines(*s), (std::vector<std::string>{kStored}));
    server.acknowledges = true;
    at(90000);
    EXPECT_EQ(received(), (std::vector<std::string>{kLive, kLive, kStored}));
    EXPECT_TRUE(r().StoredReports().empty());
}

}  // namespace
}  // namespace ps

namespace ps {
namespace {

// "RePayInfo" names no payment. A car park that answers payment A 8 s late while the report of
// payment B, sent meanwhile, is lost on the link: each answer is A's (the car park answers the
// station's sends in the order they reached it), so A is taken back from ReSend and goes out only
// live and resent, and B, never answered, still reaches the car park from ReSend after its minute.
struct CrossingAck {
    const char* story;
    bool answersEverySendOfA;  // or only A's first send
    bool answersB;             // B's sends are answered 8 s late too, not lost
};

struct CrossingAcks : ::testing::TestWithParam<CrossingAck> {};

TEST_P(CrossingAcks, ALateAcknowledgementAnswersItsOwnReportNotTheNext) {
    const CrossingAck c = GetParam();
    test::SimStation s;
    sim::CarParkServer server(s.platform);
    int answersToA = 0;
    server.on("PayInfo", [&](const std::vector<std::string>& f) {
        const bool a = f.size() > 1 && f[1] == "A123";
        if (a && (c.answersEverySendOfA || answersToA == 0)) {
            ++answersToA;
            server.sendLater("RePayInfo?0?15?X?OK", 8000);
        }
        if (!a && c.answersB) server.sendLater("RePayInfo?0?15?X?OK", 8000);
        return std::vector<std::string>{};
    });
    server.on("PayInfo2", [](const std::vector<std::string>&) {
        return std::vector<std::string>{"RePayInfo2?OK"};
    });
    server.listen(3515);
    s->CreateWorkingFolders();
    s->settings().gServerIP = test::kServerHost;
    s->state().mDebugMode = true;
    s->server().ReconnectBeforeSend(s->server().Winsock1(), 1.0);
    test::StartHeartbeat(*s);

    test::OpenPayment(*s, {});
    s->reporting().SendPayInfoCash();
    s.loop().advance(2500 - s.loop().monotonicMs());
    test::OpenedPayment b;
    b.code = "B7", b.fee = "30", b.paid = "50";
    test::OpenPayment(*s, b);
    s->reporting().SendPayInfoCash();
    s.loop().advance(120000);

    const auto sent = server.messagesStartingWith("PayInfo");
    auto count = [&](const std::string& head) {
        return std::count_if(sent.begin(), sent.end(),
                             [&](const std::string& m) { return m.starts_with(head); });
    };
    EXPECT_EQ(count("PayInfo?A123?"), 2) << "live and resent";
    EXPECT_EQ(count("PayInfo2?A123?"), 0) << "its late answer took the filed copy back";
    EXPECT_EQ(count("PayInfo?B7?"), 2);
    EXPECT_EQ(count("PayInfo2?B7?50?0?0?0?0?OK"), c.answersB ? 0 : 1)
        << "B reaches the car park once, live or by replay";
    EXPECT_TRUE(s->reporting().StoredReports().empty());
    EXPECT_TRUE(s->reporting().store().waitingReports().empty());
    EXPECT_FALSE(s->reporting().LiveReportWaiting());
}

INSTANTIATE_TEST_SUITE_P(
    Watchdog, CrossingAcks,
    ::testing::Values(CrossingAck{"every send of A answered late, B lost", true, false},
                      CrossingAck{"only A's first send answered late, B lost", false, false},
                      CrossingAck{"A and B both answered late", true, true}),
    test::StoryName{});

// A report filed unanswered keeps its own minute: another payment's report going out meanwhile
// does not let the replay send it early. Each is replayed once after its own minute.
TEST_F(WatchdogTest, AFiledReportKeepsItsMinuteWhateverReportGoesOutNext) {
    server.acknowledges = false;
    reportCash();
    test::StartHeartbeat(*s);
    at(12000);
    ASSERT_EQ(test::StoredLines(*s), (std::vector<std::string>{kStored})) << "filed by now";
    test::OpenedPayment b;
    b.code = "B7", b.fee = "30", b.paid = "30";
    test::OpenPayment(*s, b);
    r().SendPayInfoCash();
    at(60900);
    const auto early = received();
    EXPECT_EQ(std::count(early.begin(), early.end(), std::string(kStored)), 0)
        << "replayed before its minute";
    server.acknowledges = true;
    at(100000);
    const auto all = received();
    EXPECT_EQ(std::count(all.begin(), all.end(), std::string(kStored)), 1);
    EXPECT_EQ(std::count(all.begin(), all.end(), std::string("PayInfo2?B7?30?0?0?0?0?OK")), 1);
    EXPECT_TRUE(r().StoredReports().empty());
}

}  // namespace
}  // namespace ps
