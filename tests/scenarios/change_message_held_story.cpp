// Story: fee 30, one 50-dollar coin, 20 paid back as change, while the payment's report goes
// another way than live: the link to the car park is down, its acknowledgement comes late, ReSend
// cannot be written, or the disk fills inside the payment and the station is killed; or the car
// park stops reading as the change message goes, and the station is killed with the message still
// in its hands, never given to the system. The change
// message ("AddCoinLog?" from the hoppers, "AddCoinLog7000?" from the changer) cannot go out with
// its payment; it is kept and reaches the car park once the link takes it, once, after the report.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "core/file_sync.h"
#include "core/text_file.h"
#include "reporting/reporting.h"
#include "support/case_name.h"
#include "support/cash_site.h"
#include "support/payment_story.h"

namespace ps::test {
namespace {

namespace fs = std::filesystem;

enum class Way { LinkDown, LateAck, ReSendUnwritable, DiskFullKill, UnwrittenKill };

struct HeldCase {
    const char* story;
    Way way;
    const char* change;  // the change message the car park must get once
};

void PrintTo(const HeldCase& c, std::ostream* os) {
    *os << c.story;
}

const HeldCase kCases[] = {
    {"the link down while the hoppers pay", Way::LinkDown, "AddCoinLog?20?H1?0?繳費1?OK"},
    {"the car park's acknowledgement late and the link cut before the changer pays", Way::LateAck,
     "AddCoinLog7000?0?20?0?0?20?H1?繳費1?OK"},
    {"ReSend unwritable with the link down", Way::ReSendUnwritable, "AddCoinLog?20?H1?0?繳費1?OK"},
    {"the disk full after the change's record and the station killed", Way::DiskFullKill,
     "AddCoinLog?20?H1?0?繳費1?OK"},
    {"the car park reading nothing as the change message goes and the station killed",
     Way::UnwrittenKill, "AddCoinLog?20?H1?0?繳費1?OK"},
};

class ChangeMessageHeld : public ::testing::TestWithParam<HeldCase> {};

TEST_P(ChangeMessageHeld, ReachesTheCarParkOnceAfterTheReport) {
    const HeldCase& c = GetParam();
    std::unique_ptr<CashSite> site =
        c.way == Way::LateAck ? std::make_unique<ChangerSite>() : std::make_unique<CashSite>();
    SimStation& st = site->st;
    auto cutLink = [&](bool cut) {
        st.platform.net().setUnreachable("127.0.0.1", cut);
        if (cut) st->server().Winsock1().close();
    };
    StartHeartbeat(site->station());
    const fs::path home = site->station().home();
    TempDir disk;
    const fs::path image = disk.path() / "image";
    std::optional<ScopedBeforeSyncHook> fills;  // where the disk is to fill

    int64_t lastReportMs = 0, changeMs = 0;
    if (c.way == Way::LateAck) {
        for (int t = 0; t < 3; ++t) site->changer->setTube(t, 20);
        // The car park answers 7.5 s late; the link goes the moment the live report is in, and
        // comes back six seconds later, after the changer has paid.
        site->server.setReplyDelay(7500);
        site->server.onMessage([&, once = false](const std::string& m) mutable {
            if (m.starts_with("PayInfo?H1?")) lastReportMs = st.loop().monotonicMs();
            if (m.starts_with("AddCoinLog")) changeMs = st.loop().monotonicMs();
            if (once || !m.starts_with("PayInfo?H1?")) return;
            once = true;
            st.loop().scheduleIn(0, [&] { cutLink(true); });
            st.loop().scheduleIn(6000, [&] { cutLink(false); });
        });
    }
    site->startPay("StartPay?H1?30?停車費?30?0?1?0?0?t");
    if (c.way == Way::LateAck) site->advance(1500);
    if (c.way != Way::LateAck && c.way != Way::UnwrittenKill) cutLink(true);
    if (c.way == Way::ReSendUnwritable) {
        // As root no permission stops a write: a file takes the folder's place.
        fs::remove_all(home / "ReSend");
        WriteFileBytes(home / "ReSend", "");
    }
    if (c.way == Way::DiskFullKill) {
        // The disk fills once the journal holds the change as paid: nothing more is written.
        fills.emplace([&](const fs::path&, uint64_t, std::string_view bytes) {
            if (!bytes.starts_with("#changepaid?")) return;
            SetWriteRefusal([](const fs::path& file) {
                const std::string folder = file.parent_path().filename().string();
                return file.filename() == "PayOpen" || folder == "ReSend" || folder == "ReSendWait";
            });
        });
    }

    if (c.way == Way::UnwrittenKill) {
        // The system's buffer for the link is full from the change message on.
        st.platform.net().holdWrites(st->server().Winsock1(), [](std::string_view bytes) {
            return bytes.starts_with("AddCoinLog");
        });
    }

    if (c.way == Way::LateAck) {
        ASSERT_TRUE(site->changer->insert(2));
    } else {
        ASSERT_EQ(site->coin50->insert(1), 1);
    }
    site->advance(5000);
    site->settle();
    site->advance(3000);
    const int paid =
        c.way == Way::LateAck ? site->changer->amountPaid() : site->hopper10->amountPaid();
    ASSERT_EQ(paid, 20);

    if (c.way == Way::DiskFullKill || c.way == Way::UnwrittenKill) {
        // Killed; the station starts again on what its disk held, the disk freed and the link
        // still down at first.
        CopyDiskImage(home, image);
        if (c.way == Way::UnwrittenKill) CutOffKilled(st);
        SetWriteRefusal({});
        st.station.reset();
        st.station = std::make_unique<Station>(st.platform, image);
        st->Form_Load();
        st->screen()["frm_Touch.Picture2"].setVisible(false);
        StartHeartbeat(*st);
        site->advance(10000);
    }
    // The link comes back (ReSend stays unwritable).
    cutLink(false);
    site->advance(90000);

    const auto& all = site->server.messages();
    SCOPED_TRACE(site->errorLog());
    EXPECT_EQ(site->sent("AddCoinLog"), std::vector<std::string>{c.change});
    const auto change = std::find(all.begin(), all.end(), std::string(c.change));
    const auto report = std::find_if(all.begin(), all.end(), [](const std::string& m) {
        return m.starts_with("PayInfo?H1?") || m.starts_with("PayInfo2?H1?");
    });
    ASSERT_NE(report, all.end()) << "the payment never reached the car park";
    EXPECT_LT(report, change) << "the change message went before the report";
    if (c.way == Way::LateAck) {
        EXPECT_GE(changeMs, lastReportMs + 7500)
            << "the change message went while the report still waited for its acknowledgement";
    }
    EXPECT_TRUE(site->station().reporting().StoredReports().empty());
    EXPECT_EQ(ReadBig5(site->station().home() / "PayOpen"), "");
}

INSTANTIATE_TEST_SUITE_P(Ways, ChangeMessageHeld, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return CaseName(info.param.story); });

}  // namespace
}  // namespace ps::test
