// Story: the link to the car park is down and ReSend and ReSendWait cannot be written (a file
// stands where each folder was) when a payment paid in full is reported: its report is held in
// memory. The link comes back and the heartbeat replays it from memory; while it waits for the
// answer the folders come back and the held report is filed; the answer comes. The car park has
// the payment once: the filed copy is taken back, never replayed.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/text_file.h"
#include "reporting/reporting.h"
#include "support/cash_site.h"

namespace ps::test {
namespace {

namespace fs = std::filesystem;

TEST(ReplayWhileFoldersAway, AHeldReportAnsweredAfterItWasFiledReachesTheCarParkOnce) {
    CashSite site;
    Station& s = site.station();
    const fs::path home = site.st.dir.path();
    auto foldersAway = [&] {
        for (const char* f : {"ReSend", "ReSendWait"}) {
            std::error_code ec;
            fs::rename(home / f, home / (std::string(f) + ".aside"), ec);
            WriteFileBytes(home / f, "");
        }
    };
    auto foldersBack = [&] {
        for (const char* f : {"ReSend", "ReSendWait"}) {
            std::error_code ec;
            fs::remove(home / f, ec);
            if (fs::exists(home / (std::string(f) + ".aside"), ec)) {
                fs::rename(home / (std::string(f) + ".aside"), home / f, ec);
            } else {
                fs::create_directories(home / f, ec);
            }
        }
    };
    // The folders come back while the replay from memory waits for its answer.
    site.server.on("PayInfo2", [&](const auto&) {
        foldersBack();
        s.reporting().JournalWritable();
        return std::vector<std::string>{"RePayInfo2?OK"};
    });

    site.startPay("StartPay?H1?30?停車費?50?0?1?0?0?t");
    site.st.platform.net().setUnreachable("127.0.0.1", true);
    s.server().Winsock1().close();
    foldersAway();
    ASSERT_EQ(site.coin50->insert(1), 1);
    site.advance(3000);
    site.settle();
    ASSERT_TRUE(site.sent("PayInfo2?H1?").empty());

    site.st.platform.net().setUnreachable("127.0.0.1", false);
    site.connect();
    site.advance(180000);
    const std::string log = site.errorLog();
    EXPECT_EQ(site.sent("PayInfo2?H1?").size() + site.sent("PayInfo?H1?").size(), 1u) << log;
    EXPECT_TRUE(s.reporting().StoredReports().empty()) << log;
}

}  // namespace
}  // namespace ps::test
