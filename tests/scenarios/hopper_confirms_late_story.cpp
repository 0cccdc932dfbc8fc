// Story: the 10-dollar hopper takes a payout order, pays it, and confirms it ("3E") only 8 s later,
// after the station's wait for it (5 s). What it paid is not known when the wait ends: the order
// is written down as uncertain once, neither paid nor short and never ordered again; the car park
// hears the change that surely went out, and no 0 where none surely did; the confirmation that
// comes later is written down too. A change confirmed in time is told as it always was. A kill at
// each step of the uncertain order leaves one uncertain line, no shortfall and no 0 told.
#include <gtest/gtest.h>

#include "support/cash_site.h"
#include "support/payment_story.h"

namespace ps::test {
namespace {

constexpr int kLateMs = 8000;

struct LateCase {
    const char* story;
    int fee;
    bool lateCoin;  // a second 50 is in the acceptor as the close's "off" goes out: paid back
    int lateOrder;  // the 10-dollar hopper's order (1: its first) that it confirms late
    int uncertain;  // that order's amount
    int coins;      // and its coins
    std::vector<std::string> change;  // what the car park is told of the payment's change
    // A kill before the 5-dollar hopper's order leaves its 5 short, never the uncertain order.
    const char* shortAtAKill = nullptr;
};

void PrintTo(const LateCase& c, std::ostream* os) {
    *os << c.story;
}

const LateCase kCases[] = {
    {"the payment's change", 30, false, 1, 20, 2, {}},
    // The 5-dollar hopper confirms its 5 in time: that much surely went out.
    {"the payment's change beside a confirmed 5",
     25,
     false,
     1,
     20,
     2,
     {"AddCoinLog?0?P1?5?繳費1?OK"},
     "change not paid: P1 asked 5 paid 0 short 5"},
    // The payment's 20 confirmed in time goes as it always did; the payback of the coin after
    // the close is the late one.
    {"a coin after the close paid back", 30, true, 2, 50, 5, {"AddCoinLog?20?P1?0?繳費1?OK"}},
};

// The station pays the case's change and payback; the 10-dollar hopper confirms the case's
// order late. onRecord sees each record of the payment's journal before its sync.
void PlayLateConfirmation(CashSite& site, const LateCase& c) {
    int orders = 0;
    site.hopper10->onOrder([&site, &c, orders](int) mutable {
        site.hopper10->setConfirmAfter(++orders == c.lateOrder ? kLateMs : 0);
    });
    bool dropped = false;
    site.coin50->onAccepting([&site, &c, dropped](bool on) mutable {
        if (on || dropped || !c.lateCoin) return;
        dropped = true;
        site.line(2).send("CA1\r", 80);
    });
    site.startPay("StartPay?P1?30?停車費?" + std::to_string(c.fee) + "?0?1?0?0?t");
    ASSERT_EQ(site.coin50->insert(1), 1);
    site.advance(90000);
    site.settle();
}

std::string UncertainLine(const LateCase& c) {
    return "uncertain: change payout for payment P1 (pay code P1), amount " +
           std::to_string(c.uncertain) + ", " + std::to_string(c.coins) +
           " coin(s) from the 10-dollar hopper on MSComm7, not known whether it went out";
}

std::vector<std::string> ChangeTold(CashSite& site) {
    std::vector<std::string> told;
    for (const auto& m : site.sent("AddCoinLog"))
        if (m.find("?P1?") != std::string::npos) told.push_back(m);
    return told;
}

class HopperConfirmsLate : public ::testing::TestWithParam<LateCase> {};

TEST_P(HopperConfirmsLate, ItsOrderIsUncertainUntilTheConfirmationNeverPaidZero) {
    const LateCase& c = GetParam();
    CashSite site;
    PlayLateConfirmation(site, c);
    const int owed = c.fee == 25 ? 25 : 20 + (c.lateCoin ? 50 : 0);
    EXPECT_EQ(site.hopper10->amountPaid() + site.hopper5->amountPaid(), owed) << "paid in full";
    const std::string log = site.errorLog();
    EXPECT_EQ(Occurrences(log, UncertainLine(c)), 1) << log;
    EXPECT_EQ(Occurrences(log, " uncertain: "), 1) << log;
    EXPECT_EQ(log.find("change not paid"), std::string::npos) << log;
    EXPECT_EQ(
        Occurrences(log, "late confirmation: the payout written down as uncertain went out: " +
                             std::to_string(c.coins) +
                             " coin(s) from the 10-dollar hopper on MSComm7 for payment P1"),
        1)
        << log;
    EXPECT_EQ(ChangeTold(site), c.change);
    EXPECT_EQ(ReadBig5(site.station().home() / "PayOpen"), "") << "a payment left open";
}

// The station is killed as each record after the late order's is about to reach the disk (so
// also after the uncertain line, before the record that ends it) and starts again on what the
// disk held. (Killed before the order's own record, it never ordered: the change is short.)
TEST_P(HopperConfirmsLate, AKillAtEachStepLeavesOneUncertainLineAndNoZeroTold) {
    const LateCase& c = GetParam();
    // The records from the late order's on, counted in a run with no kill.
    int records = 0;
    {
        CashSite site;
        const auto home = site.station().home();
        int orders = 0;
        const ScopedBeforeSyncHook hook(
            [&](const std::filesystem::path& file, uint64_t, std::string_view bytes) {
                if (file != home / "PayOpen") return;
                if (bytes.starts_with("#paying?") && bytes.find("10-dollar") != bytes.npos)
                    ++orders;
                if (orders >= c.lateOrder) ++records;
            });
        PlayLateConfirmation(site, c);
    }
    ASSERT_GE(records, 3);
    for (int lose = 2; lose <= records; ++lose) {
        SCOPED_TRACE("record " + std::to_string(lose) + " of " + std::to_string(records) + " lost");
        CashSite site;
        const auto home = site.station().home();
        TempDir disk;
        const auto image = disk.path() / "image";
        int orders = 0, seen = 0;
        bool killed = false;
        std::string journal;
        const ScopedBeforeSyncHook hook(
            [&](const std::filesystem::path& file, uint64_t offset, std::string_view bytes) {
                if (killed || file != home / "PayOpen") return;
                if (bytes.starts_with("#paying?") && bytes.find("10-dollar") != bytes.npos)
                    ++orders;
                if (orders >= c.lateOrder && ++seen == lose) {
                    killed = true;
                    CopyDiskImage(home, image);
                    if (!bytes.empty()) journal.resize(offset);
                    WriteBytesAtomic(image / "PayOpen", journal);
                    CutOffKilled(site.st);
                    return;
                }
                journal.resize(offset);
                journal += bytes;
            });
        PlayLateConfirmation(site, c);
        ASSERT_TRUE(killed);
        const size_t sentAtKill = site.server.messages().size();
        RestartOnImage(site.st, image);
        site.advance(40000);
        const std::string log = ReadBig5(ErrorLogPath(image, site.st.loop().now()));
        SCOPED_TRACE(log);
        EXPECT_EQ(Occurrences(log, UncertainLine(c)), 1);
        EXPECT_EQ(Occurrences(log, "change not paid: P1 "),
                  c.shortAtAKill ? Occurrences(log, c.shortAtAKill) : 0);
        EXPECT_LE(Occurrences(log, "change not paid: P1 "), 1);
        const auto& sent = site.server.messages();
        for (size_t i = sentAtKill; i < sent.size(); ++i) {
            EXPECT_FALSE(sent[i].starts_with("AddCoinLog?0?P1?0?")) << "0 told over the payout";
        }
        EXPECT_LE(ChangeTold(site).size(), c.change.size()) << "the change told twice";
        EXPECT_EQ(ReadBig5(image / "PayOpen"), "") << "a payment left open";
    }
}

INSTANTIATE_TEST_SUITE_P(Orders, HopperConfirmsLate, ::testing::ValuesIn(kCases));

}  // namespace
}  // namespace ps::test
