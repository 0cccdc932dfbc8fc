// Stories of payment reports with the central server: a payment reported once whatever calls
// the report, the report built from the payment as it stood when it was claimed, the stored
// report replayed until the server acknowledges it, a station stopped while its report waited,
// and a store that fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "core/error_log.h"
#include "platform/text_codec.h"
#include "support/payment_story.h"
#include "support/station_fixture.h"
#include "tickets/tickets.h"

namespace ps {
namespace {

namespace fs = std::filesystem;

constexpr const char* kLive = "PayInfo?A123?80?0?0?1?0?OK";
constexpr const char* kStored = "PayInfo2?A123?100?0?0?0?0?OK";

// Each test gets one simulated station and a server that acknowledges its reports by default; the
// station's working folders exist and its settings are set before the test body runs.
struct ReportStory : ::testing::Test {
    test::SimStation s;
    test::AckingServer server{s.platform};

    ReportStory() {
        s->CreateWorkingFolders();
        setUp(*s);
    }
    // Kept apart from the constructor because a restarted Station starts from its own settings and
    // state, so killAndRestart has to apply these again.
    void setUp(Station& st) {
        st.settings().gServerIP = test::kServerHost;
        st.settings().gIPassDisCount = 1.0f;
        st.state().mDebugMode = true;
    }
    Reporting& r() { return s->reporting(); }
    std::vector<std::string> received() { return server.reports(); }
    // Marks the server's host unreachable in the simulated network, which makes a report take its
    // offline path.
    void serverDown(bool down) { s.platform.net().setUnreachable(test::kServerHost, down); }
    // The station stops dead: no shut-down runs, only what is on disk survives.
    void killAndRestart() {
        // The old station is destroyed before its replacement is built on the same folder, so the
        // new one sees only the files, never the old object's memory.
        s.station.reset();
        s.station = std::make_unique<Station>(s.platform, s.dir.path());
        setUp(*s);
    }
    std::string message() { return s->screen()["Lab_Message"].caption(); }
};

// Stored for later, the report lets the driver's ticket go at once, from wherever it is held,
// and only once: no acknowledgement will come to release it.
TEST_F(ReportStory, OfflineTheHeldTicketIsReleasedOnce) {
    // slot and intake say which device holds the driver's ticket when the report is stored.
    struct Case {
        const char* what;
        bool slot, intake;
    };
    // The "none held" row checks that no release is sent when nothing is held.
    const Case cases[] = {{"in the slot", true, false},
                          {"in the intake module", false, true},
                          {"in both", true, true},
                          {"none held", false, false}};
    // Each case builds its own station, because the fixture's station is online and this story
    // needs the server out of reach from the start.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::SimStation t;
        t->CreateWorkingFolders();
        t->settings().gServerIP = test::kServerHost;
        t->state().mDebugMode = true;
        t.platform.net().setUnreachable(test::kServerHost, true);
        // The slot's serial port is plugged and opened so that the release command has a port to
        // go out on.
        t.platform.serial().plug(4);
        t->tickets().MSComm_M1().setCommPort(4);
        ASSERT_TRUE(t->tickets().MSComm_M1().open());
        t->state().gM1Busy = c.slot;
        // A nonzero handle together with the busy flag marks the intake module as holding a
        // ticket; zero means it is not open.
        t->state().gD3000Handle = c.intake ? 7 : 0;
        t->state().gD3000Busy = c.intake;
        test::OpenPayment(*t, {});
        t->reporting().SendPayInfoCash();
        EXPECT_EQ(t->reporting().StoredReports().size(), 1u);
        EXPECT_FALSE(t->state().gM1Busy);
        EXPECT_FALSE(t->state().gD3000Busy);
        const auto& list = t->screen()["List3"].items();
        // Releases are counted from the debug list lines that record the eject.
        const auto released = std::count_if(list.begin(), list.end(), [](const std::string& l) {
            return l.find(" -25 MSComm_M1_OnComm EjectCardFront") != std::string::npos;
        });
        // Both held still gives one release, not two.
        EXPECT_EQ(released, c.slot || c.intake ? 1 : 0);
    }
}

TEST_F(ReportStory, FeeEightyPaidWithAHundredOnlineIsReportedOnce) {
    test::OpenPayment(*s, {});
    r().SendPayInfoCash();
    // Thirty seconds leaves time for any resend or replay, so a second copy would show up here.
    s.loop().advance(30000);
    EXPECT_EQ(received(), (std::vector<std::string>{kLive}));
    EXPECT_TRUE(r().StoredReports().empty());
}

TEST_F(ReportStory, OfflineTheStoredReportIsReplayedUntilTheServerAcknowledgesIt) {
    serverDown(true);
    test::OpenPayment(*s, {});
    r().SendPayInfoCash();
    EXPECT_EQ(message(), "主機連線有錯誤\r\n系統將會自動重送您的繳費資訊");
    ASSERT_EQ(r().StoredReports().size(), 1u);
    // Read in binary so that the CRLF and the Big5 bytes are compared exactly as they were
    // written.
    std::ifstream in(r().StoredReports()[0], std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}),
              Utf8ToBig5(kStored).bytes + "\r\n");

    // The heartbeat drives the replay of stored reports.
    test::StartHeartbeat(*s);
    s.loop().advance(6000);
    EXPECT_TRUE(received().empty()) << "nothing goes while the link is down";
    EXPECT_EQ(r().StoredReports().size(), 1u);

    serverDown(false);
    // The server receives the replay but does not answer, so the file has to stay.
    server.acknowledges = false;
    s.loop().advance(5000);
    EXPECT_EQ(received(), (std::vector<std::string>{kStored}));
    EXPECT_EQ(r().StoredReports().size(), 1u) << "kept until \"RePayInfo2\"";
    server.acknowledges = true;
    s.loop().advance(5000);
    EXPECT_TRUE(r().StoredReports().empty());
    // The extra thirty seconds prove that nothing is sent after the acknowledgement: the total
    // stays at two copies.
    s.loop().advance(30000);
    EXPECT_EQ(received(), (std::vector<std::string>{kStored, kStored}));
}

// A report the link lost twice (its send and its resend each went down with their connection)
// is filed unanswered. The next payment's acknowledgement comes on a new connection: it is that
// payment's, and never takes the lost report's filed copy back, so the replay still sends it.
TEST_F(ReportStory, AReportLostWithItsLinkIsNotSettledByTheNextPaymentsAnswer) {
    test::StartHeartbeat(*s);
    int lost = 0;
    // The first two "PayInfo" sends each lose their connection and get no answer; later sends go
    // through untouched.
    server.observer = [&](const std::string& command) {
        if (command != "PayInfo" || lost >= 2) return;
        ++lost;
        server.acknowledges = false;
        // The drop is scheduled rather than done inside the observer, so it lands after the server
        // has finished handling the command.
        s.loop().scheduleIn(0, [&] { server.server.dropConnections(); });
    };
    test::OpenPayment(*s, {});
    r().SendPayInfoCash();
    s.loop().advance(15000);
    ASSERT_EQ(lost, 2) << "the send and the resend both lost";
    server.acknowledges = true;
    test::OpenedPayment next;
    next.code = "B456";
    test::OpenPayment(*s, next);
    r().SendPayInfoCash();
    // Ninety seconds leaves room for the heartbeat to replay the filed copy of the lost report.
    s.loop().advance(90000);
    const auto got = received();
    EXPECT_EQ(std::count(got.begin(), got.end(), std::string(kStored)), 1)
        << "the lost payment is replayed once";
    EXPECT_EQ(std::count(got.begin(), got.end(), std::string("PayInfo?B456?80?0?0?1?0?OK")), 1)
        << "the next payment answered at its first send";
    EXPECT_TRUE(r().StoredReports().empty());
}

TEST_F(ReportStory, ASecondCallDuringTheReconnectWaitStopsAtTheGate) {
    test::OpenPayment(*s, {});
    // Both later calls come while the first call waits for the link; they must add nothing to what
    // the server receives.
    s.loop().scheduleIn(300, [&] { r().SendPayInfoCash(); });  // the completion timer, say
    s.loop().scheduleIn(600, [&] { r().SendPayInfoIPass(); });
    r().SendPayInfoCash();
    s.loop().advance(30000);
    EXPECT_EQ(received(), (std::vector<std::string>{kLive}));
}

TEST_F(ReportStory, TheReportSaysWhatWasPaidWhenItWasClaimed) {
    test::OpenPayment(*s, {});
    // A reset of the payment captions while the report waits for the link.
    s.loop().scheduleIn(500, [&] {
        for (const char* name :
             {"Lab_ID", "Lab_Mode", "Lab_Pay", "Lab_NeedPay2", "Lab_NeedPay", "Label74"}) {
            s->screen()[name].setCaption("");
        }
        s->screen()["Lab_Mode"].setCaption("費用制");
        s->state().gPayCode.clear();
    });
    r().SendPayInfoCash();
    s.loop().advance(30000);
    EXPECT_EQ(received(), (std::vector<std::string>{kLive}));
}

TEST_F(ReportStory, ACardPaymentClearedDuringTheWaitIsStillStored) {
    serverDown(true);
    test::OpenedPayment p;
    p.code = "A1234567", p.fee = "0", p.paid = "150";
    test::OpenPayment(*s, p);
    s->screen()["frm_Touch.Label8"].setCaption("150");
    s.loop().scheduleIn(500, [&] {
        s->screen()["Lab_ID"].setCaption("");
        s->screen()["frm_Touch.Label8"].setCaption("");
    });
    // No advance follows the call, so the stored line is checked as soon as the call returns.
    r().SendPayInfoIPass();
    EXPECT_EQ(test::StoredLines(*s),
              (std::vector<std::string>{"PayInfoIPass2?A1234567?0?0?0?0?0?一卡通1?150?OK"}));
}

// An empty gPayCode, or an empty Lab_ID caption, closes the gate: the call changes neither the tag
// nor the session.
TEST_F(ReportStory, AClosedGateChangesNothing) {
    test::OpenPayment(*s, {});
    s->state().gPayCode.clear();
    r().SendPayInfoCash();
    EXPECT_EQ(s->screen()["Lab_ID"].tag(), "A123");
    EXPECT_TRUE(s->state().gPaySession);

    test::OpenPayment(*s, {});
    s->screen()["Lab_ID"].setCaption("");
    r().SendPayInfoCreditCard();
    EXPECT_EQ(s->screen()["Lab_ID"].tag(), "A123");
    EXPECT_TRUE(s->state().gPaySession);

    s.loop().advance(10000);
    EXPECT_TRUE(received().empty());
    // The gate stops the call before it touches the link; the host's unreachable flag stays as it
    // was.
    EXPECT_EQ(s.platform.net().isUnreachable(test::kServerHost), false);
    EXPECT_TRUE(r().store().waitingReports().empty());
    EXPECT_EQ(message(), "");
}

TEST_F(ReportStory, SeparatorsAndControlCharactersNeverReachTheMessage) {
    test::OpenedPayment p;
    // The code carries a '?' separator and a '\r' control character; the reply on the next lines
    // carries a '?' and a '\n'.
    p.code = "A1?2\r3";
    test::OpenPayment(*s, p);
    s->state().gCCPayMoney = 80;
    s->state().gCCReply = "REF?1\n";
    s->screen()["Lab_Mode"].setCaption("費用制");
    r().SendPayInfoCreditCard();
    s.loop().advance(10000);
    // Neither the reply's '?' nor its '\n' reaches the message: "REF?1\n" is sent as "REF1".
    EXPECT_EQ(received(), (std::vector<std::string>{"PayInfo?A123?80?0?3?1?80?REF1?OK"}));
    const auto& debug = s->screen()["List3"].items();
    EXPECT_GE(debug.size(), 2u);
    // The error log names both fields whose characters were removed.
    const std::string errors = test::ReadBig5(ErrorLogPath(s->home(), s.loop().now()));
    EXPECT_NE(errors.find("gCCReply"), std::string::npos);
    EXPECT_NE(errors.find("gPayCode"), std::string::npos);

    serverDown(true);
    server.server.dropConnections();
    // The 10 ms lets the dropped connection take effect before the next payment is reported.
    s.loop().advance(10);
    test::OpenPayment(*s, p);
    r().SendPayInfoCash();
    const auto files = r().StoredReports();
    ASSERT_EQ(files.size(), 1u);
    // In the file name the '?' and the '\r' of the code appear as their hex codes, 3F and 0D, so
    // the name holds no separator or control character.
    EXPECT_TRUE(files[0].filename().string().ends_with("_A1_3F2_0D3.txt")) << files[0];
    EXPECT_EQ(test::StoredLines(*s), (std::vector<std::string>{"PayInfo2?A123?100?0?0?0?0?OK"}));
}

TEST_F(ReportStory, AFailedStoreIsLoggedAndNotPromisedButKeptForTheNextStart) {
    serverDown(true);
    // A plain file put where the ReSend folder belongs makes the store fail.
    fs::remove_all(s->path("ReSend"));
    { std::ofstream(s->path("ReSend")) << "in the way"; }
    test::OpenPayment(*s, {});
    r().SendPayInfoCash();
    EXPECT_EQ(message(), "主機連線有錯誤\r\n") << "no promise to resend what was not stored";
    const std::string errors = test::ReadBig5(ErrorLogPath(s->home(), s.loop().now()));
    // The log names the failing step and holds the full report line, so the payment can still be
    // recovered from the log.
    EXPECT_NE(errors.find("WrReSend"), std::string::npos);
    EXPECT_NE(errors.find(kStored), std::string::npos);

    // The operator clears the way; at the next start the payment is filed.
    killAndRestart();
    // The blocking file is removed and the folders are made again before recovery; this time the
    // filing succeeds from what survived on disk.
    fs::remove(s->path("ReSend"));
    s->CreateWorkingFolders();
    r().RecoverPendingReports();
    EXPECT_EQ(test::StoredLines(*s), (std::vector<std::string>{kStored}));
}

TEST_F(ReportStory, AStationStoppedWhileItsReportWaitedFilesItAtStartUp) {
    // With no acknowledgement, the live report stays waiting for its answer when the station dies.
    server.acknowledges = false;
    test::OpenPayment(*s, {});
    r().SendPayInfoCash();
    s.loop().advance(1500);
    EXPECT_EQ(received(), (std::vector<std::string>{kLive}));

    // Killed before the acknowledgement; the station starts again with the server out of reach.
    server.server.close();
    killAndRestart();
    // Form_Load is the start-up that files the waiting report into the store and leaves nothing
    // waiting.
    s->Form_Load();
    EXPECT_EQ(test::StoredLines(*s), (std::vector<std::string>{kStored}));
    EXPECT_TRUE(r().store().waitingReports().empty());
}

TEST_F(ReportStory, KilledWhileWaitingForTheLinkTheReportIsReplayedAfterTheRestart) {
    server.acknowledges = false;
    test::TempDir disk;
    test::OpenPayment(*s, {});
    // The disk image is taken 500 ms into the call, while the station is still inside its wait for
    // the link.
    s.loop().scheduleIn(500, [&] { test::CopyDiskImage(s->home(), disk.path() / "image"); });
    r().SendPayInfoCash();  // the station dies inside its wait for the link
    s.loop().advance(10);   // what the station sent after its death never happened

    s.station.reset();
    // Messages the old station sent after the image was taken are cleared from the server.
    server.server.clearMessages();
    s.station = std::make_unique<Station>(s.platform, disk.path() / "image");
    setUp(*s);
    r().RecoverPendingReports();
    server.acknowledges = true;
    test::StartHeartbeat(*s);
    s.loop().advance(20000);
    EXPECT_EQ(received(), (std::vector<std::string>{kStored}));
    EXPECT_TRUE(r().StoredReports().empty());
}

TEST_F(ReportStory, TwoStoredReportsForOnePayCodeAreBothReplayedOldestFirst) {
    serverDown(true);
    test::OpenedPayment first;
    // The first payment leaves 200 owing, and the second pays the rest with 100 counted as paid
    // earlier; both are filed under the same code.
    first.fee = "300", first.paid = "100", first.due = "200";
    test::OpenPayment(*s, first);
    r().SendPayInfoCash();
    // The minute between the two reports keeps them as two separate stored files.
    s.loop().advance(60000);
    test::OpenedPayment second;
    second.fee = "300", second.paid = "300", second.paidEarlier = "100";
    test::OpenPayment(*s, second);
    r().SendPayInfoCash();
    EXPECT_EQ(r().StoredReports().size(), 2u);

    serverDown(false);
    test::StartHeartbeat(*s);
    s.loop().advance(20000);
    // Oldest first: the first payment's line arrives before the second's.
    EXPECT_EQ(received(), (std::vector<std::string>{"PayInfo2?A123?100?1?0?0?0?OK",
                                                    "PayInfo2?A123?200?0?0?0?0?OK"}));
    EXPECT_TRUE(r().StoredReports().empty());
}

}  // namespace
}  // namespace ps
