// Story: the 10-dollar acceptor's line sticks after a payment's off and its reports are refused
// past the bound, then it comes right: quiet for seconds, and the next car's fee tells the acceptor
// on. The driver's honest coin reaches the station, which is killed before it handles it; the
// start hands the coin over and the driver goes on paying while it starts. Every honest coin is the
// payment's: credited once, none written down as the faulty line's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/cash_site.h"
#include "support/payment_story.h"

namespace ps::test {
namespace {

struct RightAgainCase {
    const char* name;
    // The line's stuck reports after the off, every 55 ms (0: the line never sticks).
    int stuckReports;
    // The driver's report the station reads and is killed before handling, and its worth.
    const char* beforeKill;
    int paidBeforeKill;
    // What the driver's acceptor sends while the station starts again.
    const char* whileStarting;
    int paidWhileStarting;
};

constexpr RightAgainCase kRightAgainCases[] = {
    {"stuck line came right, two coins joined while the station starts", 55, "CA1\r", 10,
     "CA1\rCA1\r", 20},
    // Three coins in one report: past the two a faulty line's bound allows.
    {"stuck line came right, a report of three coins handed over", 55, "CA3\r", 30, "", 0},
    {"a line that never stuck, a report of three coins handed over", 0, "CA3\r", 30, "CA1\r", 10},
};

void PrintTo(const RightAgainCase& c, std::ostream* os) {
    *os << c.name;
}

class LineRightAgain : public ::testing::TestWithParam<RightAgainCase> {};

int TotalFor(const std::vector<std::string>& messages, const std::string& code) {
    int total = 0;
    for (const auto& m : messages)
        if (Fields(m).at(1) == code) total += std::stoi(Fields(m).at(2));
    return total;
}

TEST_P(LineRightAgain, HonestCoinHandedOverAtAStartIsThePaymentsOnce) {
    const RightAgainCase& c = GetParam();
    CashSite s;
    s.startPay("StartPay?A1?5?停車費?10?0?1?0?0?t");
    s.advance(500);
    s.coin10->insert(1);
    s.settle();
    s.advance(1000);
    // Stuck at the off: far past the two coins an acceptor told off may have on their way.
    for (int i = 0; i < c.stuckReports; ++i) s.line(1).send("CA1\r", i * 55);
    s.advance(c.stuckReports * 55 + 1000);
    if (c.stuckReports > 0) {
        ASSERT_NE(s.errorLog().find("past what an acceptor told off has on its way"),
                  std::string::npos)
            << "the stuck line refused";
    }
    s.advance(15000);  // quiet: the line came right

    s.startPay("StartPay?B2?5?停車費?80?0?1?0?0?t");
    s.advance(1500);
    s.line(1).send(c.beforeKill);
    s.advance(20);
    ASSERT_EQ(TotalFor(s.sent("AddInsertCoinLog"), "B2"), 0) << "killed before the coin is handled";
    const auto home = s.station().home();
    CutOffKilled(s.st);
    RestartOnImage(s.st, home);
    // The car park out of reach as the station starts: the payment taken back waits for it.
    s.st.platform.net().setUnreachable("127.0.0.1", true);
    s.advance(400);
    if (*c.whileStarting) s.line(1).send(c.whileStarting);
    s.advance(300);
    s.st.platform.net().setUnreachable("127.0.0.1", false);
    s.advance(10000);

    EXPECT_EQ(TotalFor(s.sent("AddInsertCoinLog"), "B2"), c.paidBeforeKill + c.paidWhileStarting)
        << s.errorLog();
    EXPECT_EQ(s.errorLog().find("B2 (after acceptance off; written down, not paid back)"),
              std::string::npos)
        << s.errorLog();
}

INSTANTIATE_TEST_SUITE_P(Cases, LineRightAgain, ::testing::ValuesIn(kRightAgainCases));

}  // namespace
}  // namespace ps::test
