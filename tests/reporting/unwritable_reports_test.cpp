// A payment report the disk will not take (ReSend and ReSendWait not writable) is kept in memory:
// it goes out live or by the replay as soon as it can, it is filed as soon as the disk takes it,
// the journal never counts on a copy that was not written, and the station says once what it
// cannot write.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "reporting/open_payment.h"
#include "support/payment_story.h"
#include "support/station_fixture.h"

namespace ps {
namespace {

namespace fs = std::filesystem;

constexpr const char* kStored = "PayInfo2?A123?80?0?0?0?0?OK";

// A folder the station cannot write into: a plain file stands where it should be (this works
// for root too, who writes into a read-only folder all the same).
void Unwritable(const fs::path& folder) {
    fs::remove_all(folder);
    std::ofstream(folder) << "not a folder";
}
void Writable(const fs::path& folder) {
    fs::remove(folder);
    fs::create_directories(folder);
}

struct HeldCase {
    const char* story;
    bool linkUpAtReport;   // the report goes out live (and is never answered live)
    int64_t writableAtMs;  // the folders take files again (0: never in the run)
    int64_t linkBackAtMs;  // the link comes back, for a report made with it down
};

struct UnwritableReports : ::testing::TestWithParam<HeldCase> {};

TEST_P(UnwritableReports, AReportTheDiskWillNotTakeStillReachesTheCarPark) {
    const HeldCase c = GetParam();
    test::SimStation s;
    sim::CarParkServer server(s.platform);
    // Live reports go unanswered; replayed stored ones are acknowledged.
    server.on("PayInfo2", [](const std::vector<std::string>&) {
        return std::vector<std::string>{"RePayInfo2?OK"};
    });
    server.listen(3515);
    s->CreateWorkingFolders();
    s->settings().gServerIP = test::kServerHost;
    s->state().mDebugMode = true;
    test::StartHeartbeat(*s);
    if (c.linkUpAtReport) {
        s->server().ReconnectBeforeSend(s->server().Winsock1(), 1.0);
    } else {
        s.platform.net().setUnreachable(test::kServerHost, true);
        s.loop().scheduleIn(c.linkBackAtMs - s.loop().monotonicMs(),
                            [&] { s.platform.net().setUnreachable(test::kServerHost, false); });
    }
    const fs::path resend = s->home() / "ReSend", waiting = s->home() / "ReSendWait";
    Unwritable(resend);
    Unwritable(waiting);
    if (c.writableAtMs > 0) {
        s.loop().scheduleIn(c.writableAtMs - s.loop().monotonicMs(), [&] {
            Writable(resend);
            Writable(waiting);
        });
    }

    test::OpenedPayment p;
    p.fee = "80", p.paid = "80";
    test::OpenPayment(*s, p);
    s->reporting().PaymentCredited();
    s->reporting().SendPayInfoCash();

    // While it is held, the journal keeps the report itself or names a copy that is on disk.
    s.loop().advance(9000);
    OpenPaymentFile journal(s->home());
    if (const auto line = journal.read()) {
        const auto open = ParseOpenPaymentLine(*line);
        ASSERT_TRUE(open.has_value());
        if (open->report != OpenPayment::Report::Waiting && !open->waitingName.empty()) {
            EXPECT_TRUE(fs::exists(waiting / open->waitingName) ||
                        fs::exists(resend / open->waitingName))
                << "the journal names a copy never written: " << *line;
        }
    }

    s.loop().advance(150000);
    const auto stored = server.messagesStartingWith("PayInfo2");
    EXPECT_EQ(stored, (std::vector<std::string>{kStored})) << "reaches the car park once";
    EXPECT_LE(server.messagesStartingWith("PayInfo?").size(), 2u);
    std::error_code ec;
    EXPECT_TRUE(!fs::is_directory(resend, ec) || fs::is_empty(resend, ec));
    EXPECT_TRUE(!fs::is_directory(waiting, ec) || fs::is_empty(waiting, ec));
    EXPECT_FALSE(journal.read().has_value()) << "the payment is settled";
    const auto& console = s.platform.console();
    EXPECT_EQ(std::count_if(console.begin(), console.end(),
                            [](const std::string& l) {
                                return l.find("ReSend cannot be written") != std::string::npos;
                            }),
              1)
        << "said once";
}

INSTANTIATE_TEST_SUITE_P(
    Reporting, UnwritableReports,
    ::testing::Values(HeldCase{"link down, replayed from memory", false, 0, 20000},
                      HeldCase{"sent live and never answered, replayed from memory", true, 0, 0},
                      HeldCase{"link down, filed once the disk takes it", false, 10000, 20000}),
    test::StoryName{});

}  // namespace
}  // namespace ps
