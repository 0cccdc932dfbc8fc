// A coin acceptor told "off" takes no coin beyond those already in its path: a coin or two, within
// about a second (five are allowed, for a worn coin's slow check). A late coin is
// paid back only within that bound; a line that keeps reporting coins at an acceptor's own pace
// after the off is a faulty line: what it reports is written down as money with its worth, never
// paid out, the acceptor is told "off" again and it is a line error. Its refused reads are written
// down at a bounded rate, their money summed, none lost.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>

#include "core/text_file.h"
#include "support/cash_site.h"

namespace ps::test {
namespace {

namespace fs = std::filesystem;

// The money written down for a line's refused reads: the first line's and each sum's.
int RefusedMoney(const std::string& errors) {
    int money = 0;
    const std::regex sum(
        R"((past what an acceptor told off has on its way|more reports than a coin acceptor can), )"
        R"(not credited(, [^\r\n]*? since [0-9/ :]+)?: \d+ coin\(s\) (\d+)元)");
    for (std::sregex_iterator it(errors.begin(), errors.end(), sum), end; it != end; ++it)
        money += std::stoi((*it)[3]);
    return money;
}

constexpr int kMinuteMs = 61000;

// The money of the coins after the off that were paid back.
int PaidBackMoney(const std::string& errors) {
    int money = 0;
    const std::regex back(R"(not credited: \S+ (\d+)元 \(after acceptance off; paid back\))");
    for (std::sregex_iterator it(errors.begin(), errors.end(), back), end; it != end; ++it)
        money += std::stoi((*it)[1]);
    return money;
}

int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; ++at) ++n;
    return n;
}

struct StuckCase {
    const char* what;
    int com;    // 1: the 10-dollar acceptor, 2: the 50-dollar one
    int value;  // its coin
    int apartMs;
    // Reports come after the off (at 60 ms the 10-dollar acceptor's completion waits out its
    // credits, so the whole stream is the payment's money, its change capped as any).
    bool late;
    int stopAtMs = 0;  // a stop asked this long after the line began (0: none)
};

// "CA1" every 50 or 60 ms for 10 s and no coin, fee 300: at that pace the line cannot be told from
// a driver's coins until the fee is paid; after the off no more than two of its reports are paid
// back, the rest are written down with their worth, the acceptor is told "off" again and it is a
// line error. A stop asked meanwhile ends the station promptly.
TEST(LateCoinBound, ALineStuckAtAnAcceptorsPaceIsPaidBackNoMoreThanTwoCoins) {
    const StuckCase cases[] = {
        {"10-dollar acceptor, every 50 ms", 1, 10, 50, true},
        {"10-dollar acceptor, every 60 ms", 1, 10, 60, false},
        {"50-dollar acceptor, every 50 ms", 2, 50, 50, true},
        {"50-dollar acceptor, every 60 ms", 2, 50, 60, true},
        {"50-dollar acceptor, every 50 ms, a stop at 5 s", 2, 50, 50, true, 5000},
        {"50-dollar acceptor, every 60 ms, a stop at 5 s", 2, 50, 60, true, 5000},
    };
    for (const StuckCase& c : cases) {
        SCOPED_TRACE(c.what);
        CashSite site;
        site.startPay("StartPay?S1?5?停車費?300?0?1?0?0?t");
        site.advance(500);
        const int sent = 10000 / c.apartMs;
        // Reports the line sent while the acceptor was still on are coins it took then, read
        // after the off: paid back, and no part of what is on its way after the off.
        const int64_t t0 = site.st.loop().monotonicMs();
        std::optional<int64_t> offAtMs;
        (c.com == 1 ? site.coin10 : site.coin50)->onAccepting([&](bool on) {
            if (!on && !offAtMs) offAtMs = site.st.loop().monotonicMs();
        });
        for (int i = 0; i < sent; ++i) site.line(c.com).send("CA1\r", i * c.apartMs);
        bool quit = false;
        if (c.stopAtMs > 0) {
            site.advance(c.stopAtMs);
            site.station().Form_Unload();
            for (int i = 0; i < 30 && !quit; ++i) {
                site.advance(100);
                quit = site.st.platform.kiosk().quitRequested();
            }
            EXPECT_TRUE(quit) << "the station ends within 3 s of the stop";
        } else {
            site.advance(10000);
            site.advance(3000);
            site.settle();
            // The minute's sum.
            site.advance(kMinuteMs);
        }
        const std::string errors = site.errorLog();
        EXPECT_EQ(site.sent("PayInfo").size(), 1u) << "the fee is paid and reported\n" << errors;
        // What the payment took over its fee is its change; past it, two coins paid back at most.
        const int paid = site.hopper10->amountPaid() + site.hopper5->amountPaid();
        // Told to the car park, or kept in the error log when the same message went in its second.
        int credited = site.coinLogTotal();
        const std::regex notSent("not sent[^:\r\n]*: AddInsertCoinLog\\d?\\?S1\\?(\\d+)\\?");
        for (std::sregex_iterator it(errors.begin(), errors.end(), notSent), end; it != end; ++it)
            credited += std::stoi((*it)[1]);
        EXPECT_LE(paid, credited - 300) << errors;
        // Paid back: the coins the station read before the off and did not credit to the fee
        // (they waited at the port as it went out), and two coins past them at most.
        int beforeOff = 0;
        for (int i = 0; offAtMs && i < sent; ++i) beforeOff += t0 + i * c.apartMs <= *offAtMs;
        const int waited = std::max(0, beforeOff - (credited - PaidBackMoney(errors)) / c.value);
        EXPECT_LE(PaidBackMoney(errors), (2 + waited) * c.value) << errors;
        if (quit) {
            // What the line sent before the stop is summed into its line as the station unloads.
            EXPECT_EQ(Count(errors, "refused since"), 1) << errors;
            continue;
        }
        // Every report is credited, written down as a late coin (paid back or owed), as a coin
        // with no payment open, or as a faulty line's: none is lost.
        const int idle = Count(errors, "coin with no payment open, not credited");
        EXPECT_EQ(credited + RefusedMoney(errors) + idle * c.value, sent * c.value) << errors;
        EXPECT_EQ(RefusedMoney(errors) > 0, c.late) << errors;
        EXPECT_EQ(Count(errors, "is told off again"), c.late ? 1 : 0) << errors;
        // Bounded: the first refusal at once, then summed lines, never one a report.
        EXPECT_LE(Count(errors, "past what an acceptor told off"), 3) << errors;
    }
}

// A line that gets stuck as the acceptor is told off, fee 50 paid with one coin: it reports coins
// from the off on (several in one report, or one each) for 5 s. An acceptor told off has two
// coins at most on their way, whatever the report counts and however late the station reads the
// line (here the station is behind for a while from the off): two coins are paid back and told,
// the rest written down with their worth, none lost.
TEST(LateCoinBound, ALineStuckFromTheOffIsPaidBackTwoCoinsWhateverEachReportCounts) {
    struct FromTheOff {
        const char* what;
        int com;
        int value;
        const char* report;
        int coins;  // the report's count
        int apartMs;
        int behindMs;  // the station reads nothing of the line this long from the off
    };
    const FromTheOff cases[] = {
        {"nine coins a report every 50 ms", 2, 50, "CA9\r", 9, 50, 0},
        {"nine coins a report every 50 ms, the station behind", 2, 50, "CA9\r", 9, 50, 300},
        {"one coin a report every 60 ms, the station behind", 2, 50, "CA1\r", 1, 60, 300},
        {"three coins a report every 50 ms on the 10-dollar acceptor", 1, 10, "CA3\r", 3, 50, 0},
    };
    for (const FromTheOff& c : cases) {
        SCOPED_TRACE(c.what);
        CashSite site;
        site.startPay("StartPay?S1?5?停車費?50?0?1?0?0?t");
        site.advance(500);
        const int sent = 5000 / c.apartMs;
        sim::CoinAcceptor& acceptor = c.com == 1 ? *site.coin10 : *site.coin50;
        bool stuck = false;
        acceptor.onAccepting([&](bool on) {
            if (on || stuck) return;
            stuck = true;
            if (c.behindMs > 0) {
                site.line(c.com).stallReader(true);
                site.st.loop().scheduleIn(c.behindMs,
                                          [&site, &c] { site.line(c.com).stallReader(false); });
            }
            for (int i = 0; i < sent; ++i) site.line(c.com).send(c.report, i * c.apartMs);
        });
        if (c.com == 1) {
            for (int i = 0; i < 5; ++i) site.coin10->insert(1);
        } else {
            site.coin50->insert(1);
        }
        site.advance(6000);
        site.settle();
        site.advance(kMinuteMs);
        ASSERT_TRUE(stuck);
        const std::string errors = site.errorLog();
        EXPECT_EQ(site.sent("PayInfo").size(), 1u) << errors;
        const int told = site.coinLogTotal() - 50;
        EXPECT_LE(PaidBackMoney(errors), 2 * c.value) << errors;
        EXPECT_LE(told, 2 * c.value) << errors;
        EXPECT_LE(site.hopper10->amountPaid() + site.hopper5->amountPaid(), 2 * c.value) << errors;
        // Every coin the line reported is on record once: told, or written down as a faulty
        // line's.
        EXPECT_EQ(told + RefusedMoney(errors), sent * c.coins * c.value) << errors;
    }
}

// A line stuck at 20 ms for 10 s in a payment: every read is more than an acceptor can send.
// The first refused read is written down whole at once, the rest summed into the minute's line,
// their money whole; a station killed before that line writes the sum down at its next start.
TEST(LateCoinBound, AFaultyLinesRefusedReadsAreSummedAMinuteAtATimeAndSurviveAKill) {
    std::string left;
    {
        CashSite site;
        const int sent = StuckAt20Ms(site);
        const std::string errors = site.errorLog();
        EXPECT_EQ(site.label("Lab_Pay").caption(), "0") << errors;
        EXPECT_EQ(Count(errors, "more reports than a coin acceptor can"), 1) << errors;
        // Killed here: the sum so far is on disk.
        const auto file = site.st.dir.path() / "RefusedReads";
        ASSERT_TRUE(fs::exists(file)) << errors;
        left = ReadFileBytes(file).value_or("");
        site.advance(kMinuteMs);
        const std::string minute = site.errorLog();
        EXPECT_EQ(Count(minute, "more reports than a coin acceptor can"), 2) << minute;
        EXPECT_EQ(RefusedMoney(minute), sent * 50) << minute;
        EXPECT_FALSE(fs::exists(file)) << "written down, nothing left to sum";
    }
    CashSiteOptions o;
    o.beforeStart = [&](const fs::path& home) { WriteFileBytes(home / "RefusedReads", left); };
    CashSite restarted(o);
    restarted.advance(1000);
    const std::string errors = restarted.errorLog();
    EXPECT_EQ(Count(errors, "summed by a station that stopped"), 1) << errors;
    EXPECT_GT(RefusedMoney(errors), 0) << errors;
    EXPECT_FALSE(fs::exists(restarted.st.dir.path() / "RefusedReads"));
}

// Where the sum cannot be kept on disk (here a folder holds its name), a kill would lose it: each
// refused read goes to the error log as it comes instead, its money whole without waiting a minute.
TEST(LateCoinBound, ASumThatCannotBeKeptOnDiskIsWrittenDownAtOnce) {
    CashSiteOptions o;
    o.beforeStart = [](const fs::path& home) {
        fs::create_directories(home / "RefusedReads" / "x");
    };
    CashSite site(o);
    const int sent = StuckAt20Ms(site);
    const std::string errors = site.errorLog();
    EXPECT_EQ(site.label("Lab_Pay").caption(), "0") << errors;
    EXPECT_EQ(RefusedMoney(errors), sent * 50) << errors;
}

}  // namespace
}  // namespace ps::test
