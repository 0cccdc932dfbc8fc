// Faults injected into payment reports over many seeded runs: the server goes away before the
// send, between the send and the acknowledgement, around the resend; acknowledgements are late or
// lost; the station is killed at any instant. In every run the payment reaches the server or
// ReSend, the station sends nothing beyond the live send and the single resend while the live
// report waits, no stored report goes out while its live twin still waits, and a report the car
// park acknowledges late, after it was filed, is not replayed as well.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>

#include "support/payment_story.h"
#include "support/station_fixture.h"

namespace ps {
namespace {

constexpr uint32_t kRuns = 400;
constexpr int64_t kFaultWindowMs = 30000;
constexpr int64_t kSettleMs = 90000;
const std::string kRef = "4311950000001234";

constexpr std::array<PayMeans, 5> kStoringMeans = {
    PayMeans::Cash, PayMeans::IPass, PayMeans::EasyCard, PayMeans::TWPay, PayMeans::CreditCard};
constexpr std::array<const char*, 6> kModes = {"一般車", "特殊制", "洗車業務",
                                               "費用制", "月租制", ""};

// The payment as the station should report it.
PaymentSnapshot Expected(const test::OpenedPayment& p) {
    PaymentSnapshot snap;
    snap.id = snap.payCode = p.code;
    snap.mode = p.mode;
    snap.fee = std::stoi(p.fee);
    snap.paidAll = std::stoi(p.paid);
    snap.paidEarlier = std::stoi(p.paidEarlier);
    snap.owes = p.due != "0";
    snap.touchCardMoney = snap.twPayMoney = snap.ccMoney = 150;
    snap.ccRef = kRef;
    snap.emDeviceId = "54321";
    snap.stationId = "S07";
    return snap;
}

struct FaultRun {
    explicit FaultRun(uint32_t seed) : rng(seed) {}

    std::mt19937 rng;
    test::SimStation s;
    test::AckingServer server{s.platform};
    test::TempDir disk;
    int storedWhileLiveWaited = 0;
    int liveSeen = 0;

    int64_t pick(int64_t lo, int64_t hi) {
        return std::uniform_int_distribution<int64_t>(lo, hi)(rng);
    }
    bool chance(int inN) { return pick(1, inN) == 1; }
    void serverDown(bool down) {
        s.platform.net().setUnreachable(test::kServerHost, down);
        if (down) server.server.dropConnections();
    }
    void at(int64_t ms, std::function<void()> fn) { s.loop().scheduleIn(ms, std::move(fn)); }

    // A station as the start-up leaves it, its heartbeat replaying ReSend every 5 s.
    void startStation() {
        s->settings().gServerIP = test::kServerHost;
        s->settings().gStationID = "S07";
        s->settings().gEMDeviceID = "54321";
        s->settings().gIPassDisCount = 1.0f;
        s->state().gEMDisCount = 1.0f;
        test::StartHeartbeat(*s);
    }
    void watchServer() {
        server.observer = [this](const std::string& command) {
            const bool stored = command == "PayInfo2" || command == "PayInfoIPass2";
            if (stored && s->reporting().LiveReportWaiting()) ++storedWhileLiveWaited;
            if (!stored) ++liveSeen;
        };
    }
    void scheduleFault(uint32_t kind) {
        switch (kind) {
            case 0:  // before the send: the server is gone when the report looks for it
                serverDown(true);
                at(pick(0, kFaultWindowMs), [this] { serverDown(false); });
                break;
            case 1:  // after the send, before the acknowledgement
                at(pick(0, server.answerDelayMs + 1200), [this] { serverDown(true); });
                at(pick(1500, kFaultWindowMs), [this] { serverDown(false); });
                break;
            case 2:  // around the resend, with the first acknowledgement lost
                server.acknowledges = false;
                at(pick(2500, 5500), [this] { serverDown(true); });
                at(pick(3000, 6500), [this] {
                    serverDown(false);
                    server.acknowledges = chance(2);
                });
                break;
            case 3:  // every acknowledgement late, after the report was filed unanswered
                server.answerDelayMs = static_cast<int>(pick(6500, 40000));
                break;
            default:  // anything at any time
                for (int64_t i = pick(1, 6); i > 0; --i) {
                    const int64_t what = pick(0, 3);
                    at(pick(0, kFaultWindowMs), [this, what] {
                        if (what == 0) server.server.dropConnections();
                        if (what == 1) serverDown(true);
                        if (what == 2) serverDown(false);
                        if (what == 3) server.acknowledges = !server.acknowledges;
                    });
                }
                break;
        }
    }
};

TEST(PaymentReportFaults, NoPaymentIsLostOrSentTooOften) {
    int killed = 0, replayed = 0, resent = 0;
    for (uint32_t seed = 1; seed <= kRuns; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        FaultRun run(seed);
        auto& s = run.s;
        s->CreateWorkingFolders();
        run.startStation();
        run.watchServer();
        s.platform.net().setLatency(run.pick(0, 40));
        run.server.answerDelayMs =
            static_cast<int>(run.pick(5, 1800));  // inside the replay's 2-s wait

        const PayMeans means = kStoringMeans[run.pick(0, kStoringMeans.size() - 1)];
        test::OpenedPayment p;
        p.code = "P" + std::to_string(seed);
        p.mode = kModes[run.pick(0, kModes.size() - 1)];
        p.fee = std::to_string(run.pick(0, 500));
        p.paid = std::to_string(run.pick(0, 500));
        p.paidEarlier = std::to_string(run.pick(0, 100));
        p.due = run.chance(3) ? "20" : "0";
        test::OpenPayment(*s, p);
        s->screen()["frm_Touch.Label8"].setCaption("150");
        s->screen()["Lab_TWPay_Money"].setCaption("150");
        s->state().gCCPayMoney = 150;
        s->state().gCCReply = kRef;
        if (run.chance(2)) s->server().ReconnectBeforeSend(s->server().Winsock1(), 1.0);
        const std::string live = LiveReport(means, Expected(p));
        const std::string stored = *StoredReport(means, Expected(p));

        const uint32_t fault = seed % 5;
        run.scheduleFault(fault);
        // The station may be killed at any instant of the report's life: the disk as it stood
        // then is kept, and what the server had received by then.
        const bool kill = run.chance(3);
        const auto image = run.disk.path() / "image";
        size_t receivedBeforeKill = 0;
        if (kill) {
            run.at(run.pick(1, kFaultWindowMs / 2), [&] {
                test::CopyDiskImage(s->home(), image);
                receivedBeforeKill = run.server.reports().size();
            });
        }

        test::SendReport(*s, means);
        s.loop().advance(kFaultWindowMs);
        run.serverDown(false);
        run.server.acknowledges = true;
        s.loop().advance(kSettleMs);

        const auto messages = run.server.reports();
        for (const auto& m : messages) EXPECT_TRUE(m == live || m == stored) << m;
        EXPECT_EQ(run.storedWhileLiveWaited, 0)
            << "a stored report went out while its live twin waited";
        EXPECT_LE(run.liveSeen, 2) << "beyond the live send and the single resend";
        // Acknowledged within the minute, however late: the live send and its resend, no more.
        if (fault == 3 && run.server.answerDelayMs < 55000 && run.liveSeen > 0) {
            EXPECT_LE(messages.size(), 2u) << "a late acknowledgement still let the replay go";
        }
        resent += run.liveSeen == 2;
        replayed += std::count(messages.begin(), messages.end(), stored) > 0;
        // The station that ran on: the payment reached the server and nothing is left behind.
        EXPECT_FALSE(messages.empty());
        EXPECT_TRUE(s->reporting().StoredReports().empty());
        EXPECT_TRUE(s->reporting().store().waitingReports().empty());
        EXPECT_FALSE(s->reporting().LiveReportWaiting());

        if (kill) {
            ++killed;
            s.station.reset();
            run.server.server.clearMessages();
            run.liveSeen = 0;
            // The restarted station's replay waits 2 s for its answer.
            run.server.answerDelayMs = std::min(run.server.answerDelayMs, 1800);
            s.station = std::make_unique<Station>(s.platform, image);
            run.startStation();
            s->reporting().RecoverPendingReports();
            const auto lines = test::StoredLines(*s);
            EXPECT_TRUE(receivedBeforeKill > 0 ||
                        std::count(lines.begin(), lines.end(), stored) > 0)
                << "killed: the payment neither reached the server nor ReSend";
            s.loop().advance(kSettleMs);
            EXPECT_EQ(run.storedWhileLiveWaited, 0);
            EXPECT_EQ(run.liveSeen, 0) << "a restarted station sends no live report of its own";
            EXPECT_TRUE(s->reporting().StoredReports().empty());
            EXPECT_EQ(run.server.reports().size(), lines.size())
                << "each stored line replayed once";
        }
        ASSERT_FALSE(HasFailure());
    }
    std::printf(
        "%u seeded runs: %d killed and restarted, %d with the single resend, %d replayed from "
        "ReSend\n",
        kRuns, killed, resent, replayed);
}

}  // namespace
}  // namespace ps
