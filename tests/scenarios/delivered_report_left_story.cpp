// Story: a payment's report the car park has acknowledged, whose file the disk would not let go,
// is never sent again, across a stop and a kill. The link is down when the payment is paid in
// full; its waiting copy is written in ReSendWait, and then a file takes the place of ReSendWait
// and ReSend (as root no permission stops a write) before the report can be filed: it is held in
// memory. The link comes back, the replay sends it from memory and the car park acknowledges it;
// its waiting copy cannot be removed. The station stops (or is killed), the folders come back,
// the station starts again: the car park has the payment once, and the copy is gone.
// A stored report of ReSend the car park acknowledged whose removal the disk refuses goes the
// same way.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "core/file_sync.h"
#include "core/text_file.h"
#include "reporting/reporting.h"
#include "support/case_name.h"
#include "support/cash_site.h"
#include "support/payment_story.h"

namespace ps::test {
namespace {

namespace fs = std::filesystem;

enum class Fault { FoldersAway, ReSendRemovalRefused };
enum class End { Stop, Kill };

struct LeftCase {
    const char* story;
    Fault fault;
    End end;
};

void PrintTo(const LeftCase& c, std::ostream* os) {
    *os << c.story;
}

const LeftCase kCases[] = {
    {"held report acknowledged, its waiting copy's folder away, a stop", Fault::FoldersAway,
     End::Stop},
    {"held report acknowledged, its waiting copy's folder away, a kill", Fault::FoldersAway,
     End::Kill},
    {"stored report acknowledged, its removal refused, a stop", Fault::ReSendRemovalRefused,
     End::Stop},
    {"stored report acknowledged, its removal refused, a kill", Fault::ReSendRemovalRefused,
     End::Kill},
};

class DeliveredReportLeft : public ::testing::TestWithParam<LeftCase> {};

TEST_P(DeliveredReportLeft, ReachesTheCarParkOnceAcrossAStart) {
    const LeftCase& c = GetParam();
    CashSite site;
    SimStation& st = site.st;
    StartHeartbeat(site.station());
    const fs::path home = site.station().home();
    TempDir disk;
    const fs::path image = disk.path() / "image";
    auto foldersAway = [&](const fs::path& at) {
        for (const char* f : {"ReSend", "ReSendWait"}) {
            std::error_code ec;
            fs::rename(at / f, at / (std::string(f) + ".aside"), ec);
            WriteFileBytes(at / f, "");
        }
    };
    auto foldersBack = [&](const fs::path& at) {
        for (const char* f : {"ReSend", "ReSendWait"}) {
            std::error_code ec;
            if (!fs::exists(at / (std::string(f) + ".aside"), ec)) continue;
            fs::remove(at / f, ec);
            fs::rename(at / (std::string(f) + ".aside"), at / f, ec);
        }
    };
    bool answer = c.fault == Fault::ReSendRemovalRefused;
    // The live report ("PayInfo?") goes unanswered; its replay is answered.
    site.server.on("PayInfo", [](const auto&) { return std::vector<std::string>{}; });
    site.server.on("PayInfo2", [&](const auto&) {
        return answer ? std::vector<std::string>{"RePayInfo2?OK"} : std::vector<std::string>{};
    });
    auto reports = [&] {
        return site.sent("PayInfo?H1?").size() + site.sent("PayInfo2?H1?").size();
    };
    if (c.fault == Fault::FoldersAway) {
        // ReSend takes nothing: the unanswered report is held in memory.
        SetWriteRefusal(
            [](const fs::path& file) { return file.parent_path().filename() == "ReSend"; });
    } else {
        // The report is filed in ReSend while the link is down.
        st.platform.net().setUnreachable("127.0.0.1", true);
        site.station().server().Winsock1().close();
    }
    site.startPay("StartPay?H1?30?停車費?50?0?1?0?0?t");
    ASSERT_EQ(site.coin50->insert(1), 1);
    site.advance(5000);
    site.settle();
    if (c.fault == Fault::FoldersAway) {
        // Sent and not answered; the next car's fee takes the journal's place, and the report's
        // waiting copy goes into ReSendWait. Then a file stands where each folder was.
        ASSERT_FALSE(site.sent("PayInfo?H1?").empty()) << site.errorLog();
        site.startPay("StartPay?H2?40?停車費?40?0?1?0?0?t");
        site.advance(1000);
        ASSERT_EQ(site.station().reporting().store().waitingReports().size(), 1u)
            << site.errorLog();
        foldersAway(home);
        SetWriteRefusal({});
        answer = true;
    } else {
        site.advance(3000);
        ASSERT_TRUE(site.sent("PayInfo2?H1?").empty());
        ASSERT_EQ(site.station().reporting().StoredReports().size(), 1u) << site.errorLog();
        SetRemoveRefusal(
            [](const fs::path& file) { return file.parent_path().filename() == "ReSend"; });
        st.platform.net().setUnreachable("127.0.0.1", false);
        site.connect();
    }
    // The replay sends the report and the car park acknowledges it.
    const size_t before = site.sent("PayInfo2?H1?").size();
    for (int i = 0; i < 1200 && site.sent("PayInfo2?H1?").size() == before; ++i) site.advance(500);
    ASSERT_EQ(site.sent("PayInfo2?H1?").size(), before + 1) << site.errorLog();
    const size_t delivered = reports();
    site.advance(3000);

    if (c.end == End::Stop) {
        site.station().state().gQuitProgram = true;
        for (int i = 0; i < 400 && !st.platform.kiosk().quitRequested(); ++i) site.advance(500);
        ASSERT_TRUE(st.platform.kiosk().quitRequested());
    }
    CopyDiskImage(home, image);
    CutOffKilled(st);
    // The disk lets the files go again, and the folders are back where they were.
    SetRemoveRefusal({});
    foldersBack(image);
    RestartOnImage(st, image);
    site.connect();
    site.advance(60000);

    SCOPED_TRACE(ReadBig5(ErrorLogPath(image, st.loop().now())));
    // Nothing after the car park's acknowledgement.
    EXPECT_EQ(reports(), delivered);
    std::error_code ec;
    EXPECT_TRUE(fs::is_empty(image / "ReSend", ec)) << ec.message();
    EXPECT_TRUE(fs::is_empty(image / "ReSendWait", ec) || !fs::exists(image / "ReSendWait", ec));
    EXPECT_FALSE(fs::exists(image / "ReSendWaitDone", ec));
}

INSTANTIATE_TEST_SUITE_P(Stories, DeliveredReportLeft, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return CaseName(info.param.story); });

}  // namespace
}  // namespace ps::test
