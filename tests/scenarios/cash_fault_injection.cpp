// Story: a day of cash payments on one station with faults thrown in at random, each run from
// its own seed: coin reports cut into pieces, coins counted into one report, hoppers silent,
// jammed, running empty or joining their replies, the server link dropped in the middle. After
// every payment the money must add up: every coin taken is in a coin message (sent, or kept in
// the error log), and the change shown is what the hoppers were recorded to pay plus the
// recorded shortfall.
#include <gtest/gtest.h>

#include <random>
#include <regex>

#include "core/conversions.h"
#include "platform/sim/sim_platform.h"
#include "support/cash_site.h"

namespace ps::test {
namespace {

constexpr unsigned kSeed = 20260101;
constexpr int kRuns = 120;

// The error-log lines written since a point, as text.
std::string Since(const std::string& log, size_t from) {
    return from < log.size() ? log.substr(from) : std::string();
}

// Sum of the amounts of the coin messages of one payment, wherever they ended up.
int CoinMessages(const std::vector<std::string>& sent, const std::string& errors,
                 const std::string& id) {
    int total = 0;
    for (const auto& m : sent) {
        const auto f = Fields(m);
        if (f.size() > 2 && f[1] == id) total += std::stoi(f[2]);
    }
    const std::regex kept("AddInsertCoinLog\\?" + id + "\\?(\\d+)\\?");
    for (auto it = std::sregex_iterator(errors.begin(), errors.end(), kept);
         it != std::sregex_iterator(); ++it) {
        total += std::stoi((*it)[1]);
    }
    return total;
}

int ChangeReported(const std::vector<std::string>& sent, const std::string& errors,
                   const std::string& id) {
    int total = 0;
    for (const auto& m : sent) {
        const auto f = Fields(m);
        if (f.size() > 3 && f[2] == id)
            total += std::stoi(f[1].empty() ? "0" : f[1]) + std::stoi(f[3]);
    }
    const std::regex kept("AddCoinLog\\?(\\d+)\\?" + id + "\\?(\\d+)\\?");
    for (auto it = std::sregex_iterator(errors.begin(), errors.end(), kept);
         it != std::sregex_iterator(); ++it) {
        total += std::stoi((*it)[1]) + std::stoi((*it)[2]);
    }
    return total;
}

int Pattern(const std::string& errors, const std::string& pattern) {
    int total = 0;
    const std::regex re(pattern);
    for (auto it = std::sregex_iterator(errors.begin(), errors.end(), re);
         it != std::sregex_iterator(); ++it) {
        total += std::stoi((*it)[1]);
    }
    return total;
}

sim::CoinAcceptor::Chunker RandomChunker(std::mt19937& rng) {
    return [&rng](const std::string& report) {
        std::vector<std::pair<std::string, int>> pieces;
        for (size_t i = 0; i < report.size();) {
            const size_t len = std::uniform_int_distribution<size_t>(1, report.size() - i)(rng);
            pieces.emplace_back(report.substr(i, len),
                                std::uniform_int_distribution<int>(0, 12)(rng));
            i += len;
        }
        return pieces;
    };
}

TEST(CashFaultInjection, EveryCoinAndEveryChangeIsAccountedFor) {
    CashSite site;
    sim::CoinAcceptor* acceptors[] = {site.coin10.get(), site.coin50.get(), site.coin1.get()};
    std::string lastChangeShown;
    site.station().screen().onChange("Label33", Prop::Caption, [&] {
        const std::string& c = site.label("Label33").caption();
        if (!c.empty()) lastChangeShown = c;
    });
    int totalIn = 0, totalChange = 0, totalShort = 0, totalLate = 0, drops = 0, timeOuts = 0;

    for (int run = 0; run < kRuns; ++run) {
        std::mt19937 rng(kSeed + static_cast<unsigned>(run));
        auto chance = [&](double p) {
            return std::uniform_real_distribution<double>(0, 1)(rng) < p;
        };
        auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
        const std::string id = "F" + std::to_string(run);
        SCOPED_TRACE("run " + std::to_string(run) + " seed " + std::to_string(kSeed + run));

        // The station is back at rest after the last payment, and the link is up again.
        for (const char* l : {"Lab_ID", "Lab_Pay", "Lab_NeedPay", "Lab_NeedPay2", "Label33"}) {
            site.label(l).setCaption("");
            site.label(l).setTag("");
        }
        site.st.platform.net().setUnreachable("127.0.0.1", false);
        site.connect();

        for (auto* a : acceptors) a->setChunker(chance(0.6) ? RandomChunker(rng) : nullptr);
        for (auto* h : {site.hopper10.get(), site.hopper5.get()}) {
            const int f = pick(0, 9);
            h->setFault(f == 0   ? sim::ChangeHopper::Fault::Silent
                        : f == 1 ? sim::ChangeHopper::Fault::Jammed
                                 : sim::ChangeHopper::Fault::None);
            h->setStock(chance(0.2) ? pick(0, 5) : 100);
            h->setJoinReplies(chance(0.3));
        }
        if (chance(0.2)) {
            ++drops;
            site.st.loop().scheduleIn(pick(0, 8000), [&site] {
                site.st.platform.net().setUnreachable("127.0.0.1", true);
                site.station().server().Winsock1().close();
            });
        }

        const int in0 =
            site.coin10->amountTaken() + site.coin50->amountTaken() + site.coin1->amountTaken();
        const int paid0 = site.hopper10->amountPaid() + site.hopper5->amountPaid();
        const size_t log0 = site.errorLog().size();
        const size_t payLog0 = site.payLog().size();
        site.server.clearMessages();
        lastChangeShown.clear();

        const int fee = pick(1, 250);
        site.startPay("StartPay?" + id + "?30?停車費?" + std::to_string(fee) + "?0?1?0?0?t");
        const bool givesUp = chance(0.15);
        int inserted = 0;
        const int values[] = {10, 50, 1};
        auto dropCoins = [&] {
            const int which = pick(0, 9) < 5 ? 0 : (pick(0, 1) ? 1 : 2);
            inserted += acceptors[which]->insert(pick(1, 3)) * values[which];
        };
        ASSERT_EQ(site.label("Lab_ID").caption(), id) << Since(site.errorLog(), log0);
        while (inserted < fee && site.cash().Timer2().enabled()) {
            // Coins come in quick bursts or after a pause, so some are still being checked when
            // the acceptors are switched off.
            site.advance(chance(0.3) ? pick(30, 300) : pick(300, 2500));
            if (givesUp && chance(0.3)) {
                // A last coin around the moment the countdown runs out.
                site.advance(pick(29000, 31500));
                dropCoins();
                break;
            }
            dropCoins();
        }
        if (chance(0.3)) {
            site.advance(pick(30, 400));
            dropCoins();
        }
        site.advance(45000);
        site.settle();

        const std::string errors = Since(site.errorLog(), log0);
        const int moneyIn = site.coin10->amountTaken() + site.coin50->amountTaken() +
                            site.coin1->amountTaken() - in0;
        const int coinLogs = CoinMessages(site.sent("AddInsertCoinLog"), errors, id);
        EXPECT_EQ(moneyIn, coinLogs) << errors;
        // Every coin taken has its payment-log line too.
        EXPECT_EQ(moneyIn, Pattern(Since(site.payLog(), payLog0), "  " + id + "\t(\\d+)元"));

        const int late =
            Pattern(errors, "coin after acceptance off, not credited: " + id + " (\\d+)");
        const int credited = coinLogs - late;
        // The change the station showed; the return to idle may have cleared it since.
        const int shown = static_cast<int>(Val(lastChangeShown));
        const int reported = ChangeReported(site.sent("AddCoinLog"), errors, id);
        const int shortfall =
            Pattern(errors, "change not paid: " + id + " asked \\d+ paid \\d+ short (\\d+)");
        const int physical = site.hopper10->amountPaid() + site.hopper5->amountPaid() - paid0;
        if (credited >= fee) {
            EXPECT_EQ(shown, credited - fee);
        } else {
            ++timeOuts;
            EXPECT_EQ(shown, 0);
        }
        EXPECT_EQ(shown, reported + shortfall) << errors;
        // A hopper that did not confirm may still have paid; it never pays more than was asked.
        EXPECT_GE(physical, reported);
        EXPECT_LE(physical, shown);
        EXPECT_TRUE(site.st.loop().uncaught().empty());

        totalIn += moneyIn;
        totalChange += shown;
        totalShort += shortfall;
        totalLate += late;
    }
    std::printf(
        "[ fault runs ] %d runs from seed %u: %d in coins (%d after acceptance off), %d change "
        "shown, "
        "%d short, %d link drops, %d time-outs\n",
        kRuns, kSeed, totalIn, totalLate, totalChange, totalShort, drops, timeOuts);
    EXPECT_GT(totalLate, 0);
    EXPECT_GT(totalShort, 0);
    EXPECT_GT(timeOuts, 0);
}

}  // namespace
}  // namespace ps::test
