// Story: a day of cash payments on one station with faults thrown in at random, each run from
// its own seed: coin reports cut into pieces, hoppers silent, jammed, running empty or joining
// their replies, the server link dropped in the middle, and a faulty acceptor line that reports
// coins no one put in after its payment's "off", soon after it or seconds later. The drivers drop
// coins in bursts at the acceptors' pace. After every payment the money must add up, in that
// payment: every honest coin taken is in a coin message (sent, or kept in the error log),
// credited or paid back, none refused; of the faulty line's coins, at most the two an acceptor
// told off may have in its path are paid back as late coins and the rest are written down with
// their worth, none credited; and the change shown is what the hoppers were recorded to pay plus
// the recorded shortfall.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <random>

#include "cash/cf7000_changer.h"
#include "core/conversions.h"
#include "core/file_sync.h"
#include "core/text_file.h"
#include "platform/sim/sim_platform.h"
#include "reporting/reporting.h"
#include "sim/integrated_coin_machine_sim.h"
#include "sim/note_validator_sim.h"
#include "station/kiosk_window.h"
#include "support/cash_site.h"
#include "support/check_regex.h"
#include "support/kill_series.h"
#include "support/payment_story.h"
#include "support/whole_file.h"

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
    const CheckRegex kept("AddInsertCoinLog\\d?\\?" + id + "\\?(\\d+)\\?");
    for (auto it = CheckMatches(errors.begin(), errors.end(), kept); it != CheckMatches(); ++it) {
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
    const CheckRegex kept("AddCoinLog\\d?\\?(\\d+)\\?" + id + "\\?(\\d+)\\?");
    for (auto it = CheckMatches(errors.begin(), errors.end(), kept); it != CheckMatches(); ++it) {
        total += std::stoi((*it)[1]) + std::stoi((*it)[2]);
    }
    return total;
}

int Pattern(const std::string& errors, const std::string& pattern) {
    int total = 0;
    const CheckRegex re(pattern);
    for (auto it = CheckMatches(errors.begin(), errors.end(), re); it != CheckMatches(); ++it) {
        total += std::stoi((*it)[1]);
    }
    return total;
}

int MaxPattern(const std::string& errors, const std::string& pattern) {
    int most = 0;
    const CheckRegex re(pattern);
    for (auto it = CheckMatches(errors.begin(), errors.end(), re); it != CheckMatches(); ++it)
        most = std::max(most, std::stoi((*it)[1]));
    return most;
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

// The devices' faults of one run: coin reports cut into pieces (with the given chance), hoppers
// silent, jammed, running low or joining their replies.
void RandomDeviceFaults(CashSite& site, std::mt19937& rng, double cutReports) {
    auto chance = [&](double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; };
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (auto* a : {site.coin10.get(), site.coin50.get(), site.coin1.get()})
        a->setChunker(chance(cutReports) ? RandomChunker(rng) : nullptr);
    for (auto* h : {site.hopper10.get(), site.hopper5.get()}) {
        const int f = pick(0, 9);
        h->setFault(f == 0   ? sim::ChangeHopper::Fault::Silent
                    : f == 1 ? sim::ChangeHopper::Fault::Jammed
                             : sim::ChangeHopper::Fault::None);
        h->setStock(chance(0.2) ? pick(0, 5) : 100);
        h->setJoinReplies(chance(0.3));
    }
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
    int pastThePath = 0, faultyPaidBack = 0, faultyLines = 0, reportsOfSeveral = 0;
    const int values[] = {10, 50, 1};
    // Each acceptor's last "off", to time a faulty line's report from it.
    int64_t offAt[3] = {0, 0, 0};
    std::function<void(int)> onOff;
    for (int k = 0; k < 3; ++k) {
        acceptors[k]->onAccepting([&, k](bool on) {
            if (on) return;
            offAt[k] = site.st.loop().monotonicMs();
            if (onOff) onOff(k);
        });
    }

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

        RandomDeviceFaults(site, rng, 0.6);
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
        // A burst of one to three coins into one acceptor: each as the last is checked (a
        // driver who feeds faster waits at the slot), or all counted in one reporting window and
        // told in one report ("CA3"). A burst that may meet the payment's "off" (after the fee,
        // around the countdown's end) puts no more in one report than the two coins an acceptor
        // told off may have in its path.
        auto dropCoins = [&](bool mayMeetTheOff) {
            const int which = pick(0, 9) < 5 ? 0 : (pick(0, 1) ? 1 : 2);
            sim::CoinAcceptor* a = acceptors[which];
            auto waitAtTheSlot = [&] {
                const int64_t wait = a->nextCoinAtMs() - site.st.loop().monotonicMs();
                if (wait > 0) site.advance(wait);
            };
            const int n = pick(1, 3);
            if (n > 1 && chance(0.5)) {
                waitAtTheSlot();
                const int taken = a->insert(mayMeetTheOff ? std::min(n, 2) : n);
                inserted += taken * values[which];
                reportsOfSeveral += taken > 1;
                return;
            }
            for (int k = n; k > 0; --k) {
                waitAtTheSlot();
                inserted += a->insert(1) * values[which];
            }
        };
        // Now and then one acceptor's line is faulty: after the payment's "off" it reports coins
        // no one put in, one report of one to nine coins, 0.3 to 3 s after the off (where the
        // acceptor has no coin of its own on its way) or 6 to 9 s after it.
        struct Faulty {
            int k = 0, coins = 0;
            bool inBound = false;
            bool sent = false;
        };
        std::optional<Faulty> faulty;
        if (chance(0.3)) faulty = Faulty{pick(0, 2), pick(1, 9), chance(0.6)};
        auto sendFaulty = [&](int k) {
            if (!faulty || faulty->sent || k != faulty->k) return;
            faulty->sent = true;
            const int64_t now = site.st.loop().monotonicMs();
            // Honest coins of its own still on their way: the faulty report goes past the bound.
            if (acceptors[k]->nextCoinAtMs() + 150 > offAt[k]) faulty->inBound = false;
            const int64_t at = offAt[k] + (faulty->inBound ? pick(300, 3000) : pick(6000, 9000));
            site.line(k + 1).send("CA" + std::to_string(faulty->coins) + "\r",
                                  std::max<int64_t>(at - now, 0));
            ++faultyLines;
        };
        ASSERT_EQ(site.label("Lab_ID").caption(), id) << Since(site.errorLog(), log0);
        while (inserted < fee && site.cash().Timer2().enabled()) {
            // Coins come in quick bursts or after a pause, so some are still being checked when
            // the acceptors are switched off.
            site.advance(chance(0.3) ? pick(30, 300) : pick(300, 2500));
            if (givesUp && chance(0.3)) {
                // A last coin around the moment the countdown runs out.
                site.advance(pick(29000, 31500));
                dropCoins(true);
                break;
            }
            dropCoins(false);
        }
        if (chance(0.3)) {
            site.advance(pick(30, 400));
            dropCoins(true);
        }
        // The faulty line reports after its acceptor's "off": the close's, or the countdown's
        // still to come. An off long gone leaves only the road past the bound.
        if (faulty) {
            const int k = faulty->k;
            if (!acceptors[k]->accepting()) {
                if (site.st.loop().monotonicMs() - offAt[k] > 250) faulty->inBound = false;
                sendFaulty(k);
            } else {
                onOff = sendFaulty;
            }
        }
        site.advance(45000);
        site.settle();
        onOff = nullptr;
        // A refusal within a minute of the last is summed and written at the minute's end: the
        // run waits for it, so each run's refusals are its own.
        if (faulty && faulty->sent) site.advance(61000);

        const std::string errors = Since(site.errorLog(), log0);
        const int moneyIn = site.coin10->amountTaken() + site.coin50->amountTaken() +
                            site.coin1->amountTaken() - in0;
        const int coinLogs = CoinMessages(site.sent("AddInsertCoinLog"), errors, id);
        // Honest coins are all told, credited or paid back, none refused; the faulty line's coins
        // are paid back as late coins, at most the two an acceptor told off may have in its path,
        // and the rest refused and written down with their worth (whole, or in the minute's sum):
        // the station cannot tell which coins of the line were honest, so only the counts tell.
        const int value = faulty ? values[faulty->k] : 0;
        const int faultyWorth = faulty && faulty->sent ? faulty->coins * value : 0;
        const std::string past = "past what an acceptor told off has on its way, not credited";
        const int refused =
            Pattern(errors, past + ": \\d+ coin\\(s\\) (\\d+)元") +
            Pattern(errors,
                    past +
                        ", (?:[^\\r\\n:]*, )?\\d+ refused since [0-9/: ]+: \\d+ coin\\(s\\) "
                        "(\\d+)元");
        EXPECT_EQ(coinLogs + refused, moneyIn + faultyWorth) << errors;
        EXPECT_LE(refused, faultyWorth) << "an honest coin refused\n" << errors;
        const int paidBackFaulty = coinLogs - moneyIn;
        EXPECT_LE(paidBackFaulty, std::min(faultyWorth, 2 * value))
            << "a faulty line's coins paid back past the bound\n"
            << errors;
        pastThePath += refused;
        faultyPaidBack += std::max(paidBackFaulty, 0);
        // Every coin told has its payment-log line too.
        EXPECT_EQ(coinLogs, Pattern(Since(site.payLog(), payLog0), "  " + id + "\t(\\d+)元"));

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
        // An order the hopper took and did not confirm in its wait may have paid: written down
        // as uncertain with its amount, neither paid nor short.
        const int uncertain = Pattern(errors, "uncertain: change payout for payment " + id +
                                                  " \\(pay code [^)]*\\), amount (\\d+)");
        // A coin taken after acceptance off is owed back whole: paid back, written down short,
        // or uncertain.
        EXPECT_EQ(shown + late, reported + shortfall + uncertain) << errors;
        // A hopper that did not confirm may still have paid, never more than its orders asked.
        EXPECT_GE(physical, reported);
        EXPECT_LE(physical, reported + uncertain) << errors;
        EXPECT_LE(physical, shown + late);
        EXPECT_TRUE(site.st.loop().uncaught().empty());

        totalIn += moneyIn;
        totalChange += shown;
        totalShort += shortfall;
        totalLate += late;
    }
    std::printf(
        "[ fault runs ] %d runs from seed %u: %d in coins (%d after acceptance off), %d change "
        "shown, "
        "%d short, %d link drops, %d time-outs; %d reports of several coins; %d faulty lines: %d "
        "paid back, %d refused\n",
        kRuns, kSeed, totalIn, totalLate, totalChange, totalShort, drops, timeOuts,
        reportsOfSeveral, faultyLines, faultyPaidBack, pastThePath);
    EXPECT_GT(faultyPaidBack, 0);
    EXPECT_GT(pastThePath, 0);
    EXPECT_GT(reportsOfSeveral, 0);
    EXPECT_GT(totalLate, 0);
    EXPECT_GT(totalShort, 0);
    EXPECT_GT(timeOuts, 0);
}

}  // namespace
}  // namespace ps::test

// Story: the same day of cash payments, but in every run the station is killed at a random point
// between two events, from the first credited money to its payment's last message, and started
// again on the folder as the disk held it then. The world goes on as a kill leaves it: what the
// station had sent still reaches the car park, nothing it does afterwards does. After the restart
// the money must add up: a payment paid in full reaches the car park exactly once (a stored
// replay beside a live report only when the live one was never acknowledged), the change owed is
// the change paid or reported plus the shortfall written down, and every credited coin or note is
// in its message and in its payment log. Every kind of cash site takes its turn: coin acceptors
// with change hoppers, the CF7000 changer, the integrated coin machine, a note validator (the
// single-byte one, or the framed one with its enquiries) beside the coins, coins followed by a
// token in hours mode, whose discount report closes the payment and carries its cash, and the NRI
// coin validator behind its library, which pays the change in one blocking call (some runs are
// killed inside it). Set PAYSTATION_KILL_RUNS for a longer series (runs per site).
//
// Some runs are killed inside a write of the open payment's journal instead, after its bytes went
// out and before their sync: the disk then holds the record whole, a torn or zero-filled piece of
// it, a garbled copy or nothing at all, and the station has not acted on it yet. A coin whose own
// record never reached the disk was never counted by the station (its message and payment-log
// line come after the record), so the run counts it as not credited. Every record may be cut,
// also those around an act outside the journal (a coin's message and payment-log line, a money
// or change message sent, a payout command written, the shortfall written down): the act's
// record before it and its end after it, so a kill falls between the act and either. The restart
// then never does the act twice: it finds the shortfall in the error log or writes it, and writes a
// message or a payout it cannot know about down as uncertain with its amount, which the money check
// counts once, as done or as not done. The car park's acknowledgement of the live report is
// written down as a record too: one cut before it reached the disk was never taken, and the report
// may then be replayed once beside the live one.
namespace ps::test {
namespace {

constexpr unsigned kKillSeed = 20261212;
// Events after the payment's last message that a kill may still fall on (the acknowledgement,
// the completion's last waits, the changer's payout a second later).
constexpr int64_t kKillTail = 40;

enum class Site { Hoppers, Changer, CoinMachine, Notes, Tokens, HoursToken, Nri, FramedNotes };

struct KillSite {
    Site site;
    const char* name;
    int runsInCi;
    unsigned seedOffset;  // each site runs seeds of its own
};

constexpr KillSite kKillSites[] = {
    {Site::Hoppers, "coin acceptors and hoppers", 200, 0},
    {Site::Changer, "CF7000 changer", 200, 1000000},
    {Site::CoinMachine, "integrated coin machine", 200, 2000000},
    {Site::Notes, "note validator and coins", 200, 3000000},
    {Site::Tokens, "money-mode tokens and coins", 200, 4000000},
    {Site::HoursToken, "coins closed by an hours-mode token", 200, 5000000},
    {Site::Nri, "NRI coin validator", 200, 6000000},
    {Site::FramedNotes, "framed note validator and coins", 200, 7000000},
};

void PrintTo(const KillSite& k, std::ostream* os) {
    *os << k.name;
}

int KillRuns(const KillSite& k) {
    const char* n = std::getenv("PAYSTATION_KILL_RUNS");
    return n && std::atoi(n) > 0 ? std::atoi(n) : k.runsInCi;
}
unsigned KillSeedBase(const KillSite& k) {
    const char* n = std::getenv("PAYSTATION_KILL_SEED");
    return (n && std::atoi(n) > 0 ? static_cast<unsigned>(std::atoi(n)) : kKillSeed) + k.seedOffset;
}

int Count(const std::vector<std::string>& messages, const std::string& prefix) {
    return static_cast<int>(std::count_if(messages.begin(), messages.end(),
                                          [&](const auto& m) { return m.starts_with(prefix); }));
}

const std::string kMachineIni = "UseNewCoin=1\nNewCoinCom1=14\nNCPowerCom1=15\n";
const std::string kNotesIni = "OpenPaperCoin=1\nPaperCoinCom=8\nIsICTPaper=1\n";
const std::string kFramedNotesIni =
    "OpenPaperCoin=1\nPaperCoinCom=8\nIsICTPaper=0\nCUN_Param0=0\nCUN_Param1=1\nCUN_Param2=1\n"
    "CUN_Param3=1\nCUN_Param4=1\nCUN_Param5=1\n";
constexpr int kTokenMoney = 10;
const std::string kTokensIni = "CoinCom4=13\nTokenMode=1\nTokenMoney=10\nTokenMaxMoney=30\n";
const std::string kHoursTokenIni = "CoinCom4=13\nTokenMode=0\nTokenHour=2\nTokenMaxHour=4\n";

std::unique_ptr<CashSite> MakeSite(Site kind) {
    switch (kind) {
        case Site::Hoppers:
            return std::make_unique<CashSite>();
        case Site::Changer:
            return std::make_unique<ChangerSite>();
        case Site::CoinMachine:
            return std::make_unique<CashSite>(CashSiteOptions{.hopper10Fitted = false,
                                                              .hopper5Fitted = false,
                                                              .extraIni = kMachineIni,
                                                              .extraPorts = {14, 15}});
        case Site::Notes:
        case Site::FramedNotes:
            return std::make_unique<CashSite>(CashSiteOptions{
                .extraIni = kind == Site::Notes ? kNotesIni : kFramedNotesIni, .extraPorts = {8}});
        case Site::Nri: {
            auto site = std::make_unique<CashSite>(
                CashSiteOptions{.extraIni = "EnNRI=1\nShowCoinInfo=1\n", .serialAcceptors = false});
            site->station().kiosk().ShowMainScreen();
            return site;
        }
        case Site::Tokens:
            return std::make_unique<CashSite>(
                CashSiteOptions{.extraIni = kTokensIni, .extraPorts = {13}});
        case Site::HoursToken: {
            auto site = std::make_unique<CashSite>(
                CashSiteOptions{.extraIni = kHoursTokenIni, .extraPorts = {13}});
            // The car park acknowledges the discount report as it does the cash report.
            site->server.on("PayInfo3", [](const auto&) {
                return std::vector<std::string>{"RePayInfo?0?15?X?OK"};
            });
            return site;
        }
    }
    return nullptr;
}

// The changer's payout reports of a payment ("AddCoinLog7000?" and its mode names): the coins of
// its four steps, sent or kept in the error log. The NRI validator's report has the same form
// with the change its library paid in one sum after the four (empty) steps.
int ChangerReported(const std::vector<std::string>& sent, const std::string& errors,
                    const std::string& id, bool nri = false) {
    const int from = nri ? 5 : 1, to = nri ? 5 : 4;
    int total = 0;
    for (const auto& m : sent) {
        const auto f = Fields(m);
        if (f.size() > 6 && f[0].starts_with("AddCoinLog7000") && f[6] == id)
            for (int i = from; i <= to; ++i) total += std::stoi(f[i]);
    }
    const CheckRegex kept("AddCoinLog7000\\d?\\?(\\d+)\\?(\\d+)\\?(\\d+)\\?(\\d+)\\?(\\d+)\\?" +
                          id + "\\?");
    for (auto it = CheckMatches(errors.begin(), errors.end(), kept); it != CheckMatches(); ++it) {
        for (int i = from; i <= to; ++i) total += std::stoi((*it)[i]);
    }
    return total;
}

// Note messages of a payment ("AddPaperCoin?" and its mode names), sent or kept in the error log.
int NoteMessages(const std::vector<std::string>& sent, const std::string& errors,
                 const std::string& id) {
    int total = 0;
    for (const auto& m : sent) {
        const auto f = Fields(m);
        if (f.size() > 2 && f[1] == id) total += std::stoi(f[2]);
    }
    return total + Pattern(errors, "AddPaperCoin\\d?\\?" + id + "\\?(\\d+)\\?");
}

// What a kill inside a journal write leaves of the record on disk.
enum class Tear { None, Lost, Torn, ZeroFilled, Garbled, Whole };
// A record of money credited; any other.
enum class Record { Other, Credit };

// One payment, driven by its seed. With killAt 0 it runs to its end and tells where its window
// of events lies; otherwise the station is killed after that event (or inside the write of
// journal record tearAt, or inside the NRI library's payout call payoutAt) and started again.
struct KillRun {
    KillRun(Site kind, unsigned seed, int64_t killAt, int64_t tearAt = 0, Tear tear = Tear::None,
            int payoutAt = 0)
        : kind(kind),
          rng(seed),
          killAt(killAt),
          tearAt(tearAt),
          tear(tear),
          payoutAt(payoutAt),
          tearRng(seed * 31u),
          diskRng(seed * 2246822519u),
          readRng(seed * 2654435761u),
          lateRng(seed * 40503u),
          site(MakeSite(kind)) {
        id = "K" + std::to_string(seed);
        machineRestarted = seed % 2 == 0;
        if (kind == Site::CoinMachine) machine.emplace(site->line(14));
        if (kind == Site::Notes) notes.emplace(site->line(8));
        if (kind == Site::FramedNotes) framed.emplace(site->line(8));
        if (kind == Site::Tokens || kind == Site::HoursToken)
            tokens.emplace(site->line(13), site->st.loop(), 1);
    }

    Site kind;
    std::mt19937 rng;
    int64_t killAt;
    int64_t tearAt;
    Tear tear;
    int payoutAt;
    std::mt19937 tearRng;  // the torn bytes; the run's own draws stay as in the dry run
    std::mt19937 diskRng;  // whether and when the disk fills, apart from the run's own draws
    std::mt19937 readRng;  // whether and from which message the car park stops reading, the same
    std::mt19937 lateRng;  // whether and how late a hopper confirms its orders, the same
    bool carParkDeaf = false;  // the car park stopped reading the link during the payment
    std::string id;
    bool machineRestarted = false;  // the kill was a power cut: the machine started again
    std::unique_ptr<CashSite> site;
    std::optional<sim::IntegratedCoinMachine> machine;
    std::optional<sim::IctValidator> notes;
    std::optional<sim::CoinAcceptor> tokens;  // counts tokens, one "dollar" each
    std::optional<sim::FramedValidator> framed;
    // The framed validator tells two notes of a kind apart by their time alone: the driver's
    // next note waits until the last one's report is in.
    int64_t lastFramedNoteAt = INT64_MIN / 2;
    SimCoinMachine& nri() { return site->st.platform.coinMachine(); }
    int nriTubes() {
        return 5 * nri().tube(5) + 10 * (nri().tube(3) + nri().tube(6)) + 50 * nri().tube(1);
    }
    int nriTubesAtStart = 0;
    int libraryPayouts = 0;  // the NRI library's payout calls until the kill
    test::TempDir disk;
    std::filesystem::path image = disk.path() / "image";

    int64_t events = 0;
    int64_t firstCredit = 0;  // event that credited the first money
    int64_t lastMessage = 0;  // event in which the car park got the payment's last message
    int fee = 0;
    int credited = 0;     // money credited to the payment, until the kill
    int tokenCredit = 0;  // the worth of the tokens taken off the fee, until the kill
    bool killed = false;
    bool ackedAtKill = false;
    int paidOutAtKill = 0;
    int paidOutAtRestart = 0;
    bool queuedAtKill = false;          // a changer payout command was still waiting for the pump
    std::vector<int64_t> queuedEvents;  // events after which a payout command was waiting
    bool inPayoutAtKill = false;        // the hoppers were paying change at the kill
    std::vector<int64_t> payoutEvents;  // events after which the hoppers were paying change
    bool foundOpen = false;
    bool diskFull = false;          // the disk filled before the kill
    bool fillsAfterChange = false;  // the disk fills once the change is written down as paid
    bool changeAsked = false;
    bool lateCoin =
        false;  // the changer took a coin after the close, paid back as change of its own
    // Money credited on the screen after the payment's report shut its gate (a changer's coin
    // after a paid payment's close): only such money is both credited and owed back in the
    // journal. A changer's coin after a report that left money owing, or back at idle, is owed
    // back without ever reaching the screen.
    bool creditedAfterReport = false;
    int uncertainActs = 0;  // amounts the restart wrote down as uncertain
    // Events after which a coin report's bytes were on disk and not yet handled (inside its quiet
    // gap), and events after the fee was written and before the first money.
    bool inGap = false;
    bool opened = false;
    std::vector<int64_t> gapEvents;
    std::vector<int64_t> openEvents;
    // The journal records written before the kill, and whether each credits money.
    std::vector<Record> records;
    // Records that end a payout command (the first after the record of the command going out).
    std::vector<int64_t> payoutEnds;
    bool paying = false;
    int payoutRecords = 0;     // payout commands the journal was given before the kill
    size_t sentAtRestart = 0;  // what the car park had got when the station started again
    std::string written;       // the journal's records so far, as the disk holds them
    int creditedAtRecord = 0;  // money credited as of the last record on disk
    int tokensAtRecord = 0;    // tokens the same

    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
    bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; }

    // Change the site's payout devices have put out so far.
    int paidOut() {
        switch (kind) {
            case Site::Changer:
                return site->changer->amountPaid();
            case Site::CoinMachine:
                return machine->amountPaidOut();
            case Site::Nri:
                return nriTubesAtStart - nriTubes();
            default:
                return site->hopper10->amountPaid() + site->hopper5->amountPaid();
        }
    }

    // The driver drops money: true when the site took it.
    bool dropMoney(int& inserted) {
        CashSite& c = *site;
        const int which = pick(0, 9) < 5 ? 0 : (pick(0, 1) ? 1 : 2);
        const int values[] = {10, 50, 1};
        switch (kind) {
            case Site::Changer: {
                // The changer takes 5-, 10- and 50-dollar coins.
                const int types[] = {1, 2, 0};
                const int worth[] = {10, 50, 5};
                if (!c.changer->insert(types[which])) return false;
                inserted += worth[which];
                return true;
            }
            case Site::CoinMachine:
                machine->insert(values[which]);
                inserted += values[which];
                return true;
            case Site::Tokens:
                if (pick(0, 3) == 0) {
                    const int n = tokens->insert(pick(1, 2));
                    inserted += n * kTokenMoney;
                    return n > 0;
                }
                break;
            case Site::HoursToken:
                // After some money a token grants free hours: its discount report closes the
                // payment with the cash taken so far.
                if (inserted > 0 && pick(0, 3) == 0) return tokens->insert(1) > 0;
                break;
            case Site::Nri: {
                // The validator takes 5-, 10- and 50-dollar coins while it is on.
                const int worth[] = {10, 50, 5};
                if (!nri().accepting()) return false;
                nri().insertCoin(worth[which] * 100);
                inserted += worth[which];
                return true;
            }
            case Site::Notes:
            case Site::FramedNotes:
                if (pick(0, 3) == 0) {
                    const int64_t now = c.st.loop().monotonicMs();
                    if (framed && now - lastFramedNoteAt < 2500) break;
                    if (!(notes ? notes->insert(100) : framed->insert(100))) return false;
                    if (framed) lastFramedNoteAt = now;
                    inserted += 100;
                    return true;
                }
                break;
            case Site::Hoppers:
                break;
        }
        sim::CoinAcceptor* acceptors[] = {c.coin10.get(), c.coin50.get(), c.coin1.get()};
        if (kind == Site::Hoppers && acceptors[which]->accepting() && chance(0.2)) {
            // Two or three reports joined in one read, as an acceptor that reports each coin
            // inside the station's quiet gap sends them.
            const int n = pick(2, 3);
            std::string joined;
            for (int i = 0; i < n; ++i) joined += "CA1\r";
            c.line(which + 1).send(joined);
            inserted += n * values[which];
            return true;
        }
        inserted += acceptors[which]->insert(pick(1, 3)) * values[which];
        return true;
    }

    void kill() {
        killed = true;
        Station& s = site->station();
        CopyDiskImage(s.home(), image);
        // A full disk may not have taken the acknowledgement's record: the report may then be
        // replayed once, as after a kill before that record reached the disk.
        ackedAtKill = !diskFull && s.state().mPayInfoAck &&
                      Count(site->server.messages(), "PayInfo?" + id) > 0;
        paidOutAtKill = paidOut();
        if (kind == Site::Changer) queuedAtKill = !s.cash().cf7000().mCF7000Cmd().empty();
        inPayoutAtKill = s.cash().hopperBusy() || (payoutAt > 0 && libraryPayouts == payoutAt);
        // What was sent is on its way; from now on the station reaches nobody, neither the car
        // park nor a device: a payout command still queued never reaches the changer.
        CutOffKilled(site->st);
    }

    // Killed between a record's write and its sync: the disk holds what the tear leaves of it.
    // The journal's emptying when its payment is settled is cut too: the records stay whole,
    // or it is empty.
    void killInsideWrite(uint64_t offset, std::string_view record) {
        const bool credits = record.starts_with("#credited?");
        kill();
        const auto journal = image / "PayOpen";
        if (record.empty()) {
            WriteBytesAtomic(journal, tear == Tear::Whole ? std::string() : written);
            return;
        }
        std::string bytes = ReadFileBytes(journal).value_or(std::string());
        bytes.resize(offset);
        auto upTo = [&](size_t n) { return std::uniform_int_distribution<size_t>(1, n)(tearRng); };
        // One write can carry more than the credit: the bytes of a coin report still to be
        // handled follow it. A tear past the credit's end leaves the credit whole on disk, and
        // the coin it credits was taken by the acceptor all the same.
        const size_t creditEnd = credits ? record.find("\r\n") + 2 : 0;
        bool creditKept = tear == Tear::Whole;
        switch (tear) {
            case Tear::Lost:
            case Tear::None:
                break;
            case Tear::Torn: {
                const size_t kept = upTo(record.size() - 1);
                creditKept = credits && kept >= creditEnd;
                bytes += record.substr(0, kept);
                break;
            }
            case Tear::ZeroFilled:
                bytes += std::string(upTo(record.size()), '\0');
                break;
            case Tear::Garbled: {
                std::string g(record);
                const size_t at = upTo(g.size() - 2) - 1;
                creditKept = credits && at >= creditEnd;
                g[at] ^= 0x20;
                bytes += g;
                break;
            }
            case Tear::Whole:
                bytes += record;
                break;
        }
        WriteBytesAtomic(journal, bytes);
        if (credits && !creditKept) {
            credited = creditedAtRecord;
            tokenCredit = tokensAtRecord;
        }
        if (record.starts_with("#reportacked?") && tear != Tear::Whole) ackedAtKill = false;
    }

    void run() {
        CashSite& c = *site;
        const auto home = c.station().home();
        const ScopedBeforeSyncHook hook([this, home](const std::filesystem::path& file,
                                                     uint64_t offset, std::string_view bytes) {
            if (killed || file != home / "PayOpen") return;
            // The record of what the payout paid (with its message about to go, or its
            // shortfall) after the change was asked.
            changeAsked = changeAsked || bytes.starts_with("#changeasked?");
            if (fillsAfterChange && changeAsked &&
                (bytes.starts_with("#changepaid?") || bytes.starts_with("#shortfall?") ||
                 (bytes.starts_with("#sending?") &&
                  bytes.find("AddCoinLog") != std::string_view::npos))) {
                fillsAfterChange = false;
                diskFull = true;
                SetWriteRefusal([home](const std::filesystem::path& f) {
                    return f == home / "PayOpen" || f.parent_path() == home / "ReSend" ||
                           f.parent_path() == home / "ReSendWait" ||
                           f.parent_path() == home / "Log";
                });
            }
            records.push_back(bytes.starts_with("#credited?") ? Record::Credit : Record::Other);
            if (paying && !bytes.empty())
                payoutEnds.push_back(static_cast<int64_t>(records.size()));
            paying = bytes.starts_with("#paying?");
            payoutRecords += paying;
            inGap = bytes.find("#raw?") != std::string_view::npos;
            opened = opened || !bytes.empty();
            if (static_cast<int64_t>(records.size()) == tearAt) {
                killInsideWrite(offset, bytes);
            } else {
                if (!bytes.empty()) written.resize(offset);
                written += bytes;
                creditedAtRecord = credited;
                tokensAtRecord = tokenCredit;
            }
        });
        int lastPay = 0;
        bool open = false;
        c.station().screen().onChange("Lab_Pay", Prop::Caption, [&] {
            const int now = static_cast<int>(Val(c.label("Lab_Pay").caption()));
            if (open && !killed && now > lastPay) {
                if (credited == 0 && tokenCredit == 0) firstCredit = events + 1;
                credited += now - lastPay;
                if (c.label("Lab_ID").tag().empty()) creditedAfterReport = true;
            }
            lastPay = now;
        });
        int lastTokens = 0;
        c.station().screen().onChange("Label74", Prop::Caption, [&] {
            const int now = static_cast<int>(Val(c.label("Label74").caption()));
            if (open && !killed && now > lastTokens) {
                if (credited == 0 && tokenCredit == 0) firstCredit = events + 1;
                tokenCredit += now - lastTokens;
            }
            lastTokens = now;
        });
        c.server.onMessage([&](const std::string& m) {
            if (m.find("?" + id + "?") != std::string::npos && !killed) lastMessage = events;
        });
        c.st.loop().afterEachEvent([&] {
            ++events;
            if (kind == Site::Changer && !killed && !c.cash().cf7000().mCF7000Cmd().empty())
                queuedEvents.push_back(events);
            if (!killed && c.cash().hopperBusy()) payoutEvents.push_back(events);
            if (!killed && inGap) gapEvents.push_back(events);
            if (!killed && opened && credited == 0 && tokenCredit == 0)
                openEvents.push_back(events);
            if (killAt > 0 && events == killAt && !killed) kill();
        });

        if (c.hopper10) RandomDeviceFaults(c, rng, 0.5);
        // Now and then a hopper confirms each order only after the station's wait for it: the
        // order is uncertain, its coins out all the same.
        for (auto* h : {c.hopper10.get(), c.hopper5.get()}) {
            if (h && std::uniform_real_distribution<double>(0, 1)(lateRng) < 0.1)
                h->setConfirmAfter(std::uniform_int_distribution<int>(5400, 9500)(lateRng));
        }
        // The NRI validator's tubes as the changer's; its library pays what they hold. The test
        // kills the station inside the library's blocking payout where the run asks for it.
        if (kind == Site::Nri) {
            nri().setPayFromTubes(true);
            for (int t : {5, 3, 6, 1}) nri().setTube(t, chance(0.7) ? pick(2, 30) : pick(0, 2));
            nriTubesAtStart = nriTubes();
            nri().onPayout([this] {
                if (!killed && ++libraryPayouts == payoutAt) kill();
            });
        }
        // The framed validator asks for its channels now and then.
        if (framed) {
            for (int n = pick(0, 3); n > 0; --n)
                c.st.loop().scheduleIn(pick(0, 40000), [this] {
                    if (!killed) framed->enquire();
                });
        }
        // The changer's tubes: mostly stocked, some nearly empty.
        if (c.changer) {
            for (int t = 0; t < 3; ++t)
                c.changer->setTube(t, chance(0.7) ? pick(2, 30) : pick(0, 2));
        }
        if (chance(0.15)) {
            c.st.loop().scheduleIn(pick(0, 8000), [&c, this] {
                if (killed) return;
                c.st.platform.net().setUnreachable("127.0.0.1", true);
                c.station().server().Winsock1().close();
            });
        }
        // Now and then the car park stops reading from one of the payment's messages on: the
        // system's buffer for the link fills, and what the station sends from then on stays in
        // its hands (it cuts the link rather than count it as sent), on every connection it makes
        // again, until the kill takes it.
        if (std::uniform_real_distribution<double>(0, 1)(readRng) < 0.15) {
            carParkDeaf = true;
            const int from = std::uniform_int_distribution<int>(1, 4)(readRng);
            c.st.platform.net().holdWrites(
                c.station().server().Winsock1(),
                [this, from, n = 0](std::string_view bytes) mutable {
                    return bytes.find("?" + id + "?") != std::string_view::npos && ++n >= from;
                });
        }
        // Now and then the disk fills inside the payment, once the journal holds its change as
        // paid: from then on neither the journal, ReSend nor the error log takes a byte, until
        // the station starts again (its operator freed the disk); the error log's money lines
        // wait in the reserve the station took while the disk had room. Only where the
        // acceptors are the station's to switch off: the changer takes a coin on its own, which
        // a full journal cannot hold.
        fillsAfterChange = kind != Site::Changer && kind != Site::CoinMachine &&
                           std::uniform_real_distribution<double>(0, 1)(diskRng) < 0.15;
        const std::string mode = chance(0.2) ? "月租制" : "停車費";
        fee = pick(1, 250);
        open = true;
        c.startPay("StartPay?" + id + "?30?" + mode + "?" + std::to_string(fee) + "?0?1?0?0?t");
        // The changer, the machine and the note validator are switched on for the payment.
        if (kind != Site::Hoppers) c.advance(1500);
        int inserted = 0;
        const bool givesUp = chance(0.1);
        while (!killed && inserted < fee && c.cash().Timer2().enabled()) {
            c.advance(chance(0.3) ? pick(30, 300) : pick(300, 2500));
            if (givesUp && chance(0.3)) {
                c.advance(pick(29000, 31500));
                break;
            }
            if (!killed) dropMoney(inserted);
        }
        // A last coin into the acceptors after the fee was paid; the integrated machine would
        // pay it straight back, which is no change of the payment.
        if (!killed && kind != Site::CoinMachine && chance(0.2)) {
            c.advance(pick(30, 400));
            if (!killed) dropMoney(inserted);
        }
        // The changer reports a coin after the payment was closed: it is owed to the driver.
        if (!killed && kind == Site::Changer && chance(0.3)) {
            c.advance(pick(100, 6000));
            if (!killed) {
                c.changer->setTube(1, c.changer->tube(1) + 1);
                c.changer->sendRaw(std::string("\x00\x10\x80\x03\x51", 5) +
                                   static_cast<char>(c.changer->tube(1)) + '\x00');
                inserted += 10;
                lateCoin = true;
            }
        }
        c.advance(30000);
        c.settle();
        // The integrated machine pays one command every three seconds, the changer a second
        // after the completion.
        if (kind != Site::Hoppers) c.advance(40000);
        if (!killed) return;

        // The killed station is gone; a new one starts on what the disk held. Its countdown ran
        // out while it was down, by the machine's clock; in every other run the machine itself
        // started again (the power went), and only the wall clock against the journal's file
        // time, a moment ago, says how long it was away: a payment still taking money goes on.
        c.advance(30000);
        if (machineRestarted) {
            c.st.loop().reboot();
            // No time away by the wall clock, however long the run takes in real time.
            std::error_code ec;
            std::filesystem::last_write_time(
                image / "PayOpen",
                std::filesystem::file_time_type::clock::now() + std::chrono::seconds(10), ec);
        }
        paidOutAtRestart = paidOut();
        SetWriteRefusal({});
        sentAtRestart = c.server.messages().size();
        c.st.station.reset();
        c.st.platform.coinMachine().processStarts();
        c.st.platform.net().setUnreachable("127.0.0.1", false);
        c.st.station = std::make_unique<Station>(c.st.platform, image);
        // Money the new station credits to the payment it takes back: the bytes of a coin or
        // token report the killed one had read and not yet handled.
        int shown = -1, shownTokens = -1;
        c.station().screen().onChange("Lab_Pay", Prop::Caption, [&] {
            if (c.label("Lab_ID").caption() != id) return;
            const int now = static_cast<int>(Val(c.label("Lab_Pay").caption()));
            if (shown >= 0 && now > shown) credited += now - shown;
            shown = now;
        });
        c.station().screen().onChange("Label74", Prop::Caption, [&] {
            if (c.label("Lab_ID").caption() != id) return;
            const int now = static_cast<int>(Val(c.label("Label74").caption()));
            if (shownTokens >= 0 && now > shownTokens) tokenCredit += now - shownTokens;
            shownTokens = now;
        });
        c.st->Form_Load();
        c.st->screen()["frm_Touch.Picture2"].setVisible(false);
        StartHeartbeat(*c.st);
        if (kind == Site::Nri) c.station().kiosk().ShowMainScreen();
        c.advance(40000);
    }

    void check() {
        CashSite& c = *site;
        Station& s = c.station();
        const auto& sent = c.server.messages();
        const auto now = c.st.loop().now();
        const std::string errors = ReadBig5(ErrorLogPath(image, now));
        std::string payLogs;
        for (const char* prefix : {"", "Mem_Coin_", "Paper_", "Mem_Paper_"})
            payLogs += ReadBig5(PaymentLogPath(image, prefix, now));
        std::string exchange;
        for (const auto& m : sent)
            if (m.find("?" + id + "?") != std::string::npos) exchange += m + "\n";
        SCOPED_TRACE("fee " + std::to_string(fee) + " credited " + std::to_string(credited) +
                     " tokens " + std::to_string(tokenCredit) + "\n--- errors:\n" + errors +
                     "--- the car park got:\n" + exchange);

        const int lateNotes =
            Pattern(errors, "note [^,\\r\\n]*, not credited: " + id + " (\\d+)元");
        // A late coin on disk as owed back whose error-log line a kill cut off: the restart
        // finds it in the journal ("?L<amount>?OK") and writes it down. (A changer's late coin
        // credited on the screen first is counted as credited already.)
        const int lateInJournal =
            kind == Site::Changer && creditedAfterReport
                ? 0
                : MaxPattern(errors,
                             "payment left open by a stopped station: PayOpen\\?[^?\\r\\n]*\\?" +
                                 id + "\\?[^\\r\\n]*\\?L(\\d+)\\?OK");
        const int late =
            std::max(Pattern(errors, "coin after acceptance off, not credited: " + id + " (\\d+)"),
                     lateInJournal) +
            lateNotes;
        // An act a restart could not know the end of is written down as uncertain with its
        // amount: it counts once, as done or as not done, never both and never twice.
        auto uncertain = [&](const std::string& what) {
            return Pattern(errors, "uncertain: " + what + " for payment " + id +
                                       " \\(pay code [^)]*\\), amount (\\d+)");
        };
        const int uncertainMoney = uncertain("money message \\S+");
        const int uncertainChange = uncertain("change message \\S+");
        const int uncertainPayout = uncertain("change payout");
        uncertainActs = uncertainMoney + uncertainChange + uncertainPayout;
        const int moneyMessages = CoinMessages(c.sent("AddInsertCoinLog"), errors, id) +
                                  NoteMessages(c.sent("AddPaperCoin"), errors, id);
        EXPECT_TRUE(moneyMessages == credited + late ||
                    (uncertainMoney > 0 && moneyMessages + uncertainMoney == credited + late))
            << "money messages " << moneyMessages << ", uncertain " << uncertainMoney;
        // The payment-log line comes with the message, in the same act.
        const int logged = Pattern(payLogs, "  " + id + "\t(\\d+)元");
        EXPECT_TRUE(logged == credited + late ||
                    (uncertainMoney > 0 && logged + uncertainMoney == credited + late))
            << "payment log " << logged << ", uncertain " << uncertainMoney;

        // Tokens take their worth off the fee; each one credited is in a message of its own, or
        // written down: all of them with the link down, one by one where the link was cut under
        // their sends.
        const int due = std::max(0, fee - tokenCredit);
        if (kind == Site::Tokens) {
            const int tokenMessages = Count(sent, "AddTokenMoneyLog?" + id + "?") +
                                      Pattern(errors, "(\\d+) x AddTokenMoneyLog\\?" + id + "\\?") +
                                      Pattern(errors, "not sent, link down: AddTokenMoneyLog\\?" +
                                                          id + "\\?(\\d+)\\?OK") /
                                          kTokenMoney;
            EXPECT_TRUE(
                tokenMessages * kTokenMoney == tokenCredit ||
                (uncertainMoney > 0 && tokenMessages * kTokenMoney + uncertainMoney == tokenCredit))
                << "token messages " << tokenMessages << ", uncertain " << uncertainMoney;
        }

        // The live report is the discount report where a token closed the payment.
        const int live = Count(sent, "PayInfo?" + id + "?") + Count(sent, "PayInfo3?" + id + "?");
        const int stored = Count(sent, "PayInfo2?" + id + "?");
        if (credited >= due) {
            EXPECT_GE(live + stored, 1) << "a payment paid in full never reached the car park";
            EXPECT_LE(stored, 1);
            EXPECT_LE(live, 2) << "beyond the live send and its single resend";
            if (ackedAtKill) {
                EXPECT_EQ(stored, 0) << "replayed after its acknowledgement";
            }
        } else if (credited + tokenCredit > 0) {
            const bool unfinished = errors.find("unfinished payment: " + id) != std::string::npos;
            EXPECT_NE(live + stored > 0, unfinished) << "reported, or written down unfinished";
        }

        // A note stacked after its payment closed is owed to the driver as well; so is a coin
        // taken after the close, which the changer or the hoppers pay back.
        const int owed = std::max(0, credited - due) + late;
        // Each coin paid back has a change report of its own.
        int lateCoins = 0;
        for (size_t at = errors.find("coin after acceptance off, not credited: " + id + " ");
             at != std::string::npos;
             at = errors.find("coin after acceptance off, not credited: " + id + " ", at + 1))
            ++lateCoins;
        const int shortfall =
            Pattern(errors, "change not paid: " + id + " asked \\d+ paid \\d+ short (\\d+)");
        // The hoppers' report and the one a restart sends ("AddCoinLog?" and its mode names).
        int coinLogs = 0, changeMessages = 0;
        std::vector<std::string> coinLogSent;
        for (const auto& m : c.sent("AddCoinLog")) {
            if (m.starts_with("AddCoinLog7000")) continue;
            const auto f = Fields(m);
            changeMessages += f.size() > 2 && f[2] == id;
            coinLogSent.push_back(m);
        }
        // A change message that could not go out live is kept and sent after the report, also
        // across the restart: the car park has every one, none is left in the error log alone.
        coinLogs = ChangeReported(coinLogSent, std::string(), id);
        const int changer =
            kind == Site::Changer || kind == Site::Nri
                ? ChangerReported(c.sent("AddCoinLog7000"), std::string(), id, kind == Site::Nri)
                : 0;
        // The change owed is what was reported paid, written down short, or uncertain: a
        // payout command that may have gone out, a change report that may have reached the car
        // park (then it is in what was reported, or it is not and the uncertain line holds it).
        // The integrated machine sends no payout report: what went out on its line is checked
        // below.
        const int accounted = changer + coinLogs + shortfall + uncertainPayout;
        if (kind != Site::CoinMachine) {
            EXPECT_TRUE(accounted == owed ||
                        (uncertainChange > 0 && accounted + uncertainChange == owed))
                << "change owed " << owed << ": reported " << changer + coinLogs << ", short "
                << shortfall << ", uncertain payout " << uncertainPayout << ", uncertain report "
                << uncertainChange;
        }
        const int reportedPaid = owed - shortfall - uncertainPayout;
        // A payment still taking money when it was killed is taken back by the restart: the
        // driver is still at the station, and its change is paid then like any change.
        const bool takenBack =
            errors.find("payment taken back after a restart: " + id + " ") != std::string::npos;
        if (takenBack) paidOutAtKill = paidOutAtRestart = paidOut();
        switch (kind) {
            case Site::Changer: {
                // Change counts as paid once its command is on the line: what the car park
                // hears as paid is what the commands that reached the changer asked for (its
                // tubes may hold less), a command still queued at the kill is short, a command
                // whose end was lost is uncertain.
                int written = 0;
                for (const auto& p : c.changer->payouts()) {
                    const int worth[] = {5, 10, 50, 50};
                    written += p.asked * worth[p.coinType & 3];
                }
                EXPECT_GE(written, reportedPaid) << "change reported is not change written";
                EXPECT_LE(written, reportedPaid + uncertainPayout)
                    << "change reported is not change written";
                EXPECT_LE(changeMessages + Count(c.sent("AddCoinLog7000"), "AddCoinLog7000"),
                          1 + std::max(lateCoin ? 1 : 0, lateCoins))
                    << "the change reported twice";
                break;
            }
            case Site::Nri: {
                // The library pays in one blocking call and says what it paid: change reported
                // paid went out, change it paid is never written down as not paid (a kill inside
                // the call leaves it uncertain), and what it was asked for and did not pay is
                // short.
                int asked = 0;
                for (int32_t cents : nri().payouts()) asked += cents / 100;
                EXPECT_GE(paidOutAtRestart, reportedPaid) << "change reported that never went out";
                EXPECT_LE(paidOutAtRestart, reportedPaid + uncertainPayout)
                    << "change the library paid written down as not paid";
                EXPECT_GE(asked, reportedPaid) << "change reported that was never asked for";
                EXPECT_LE(asked, reportedPaid + shortfall + uncertainPayout)
                    << "change asked of the library that was never accounted for";
                // Killed inside the call, the station cannot know what went: the change is
                // uncertain, whatever the tubes held, and never written down as not paid.
                if (payoutAt > 0) {
                    EXPECT_GE(uncertainPayout, nri().payouts()[payoutAt - 1] / 100)
                        << "a payout cut by the kill not written down as uncertain";
                    EXPECT_EQ(errors.find("change not paid: " + id), std::string::npos)
                        << "a payout cut by the kill written down as not paid";
                }
                const int reports = Count(c.sent("AddCoinLog7000"), "AddCoinLog7000");
                EXPECT_LE(reports, 1 + lateCoins) << "the change reported twice";
                if (reports > 0) {
                    EXPECT_GE(changer + uncertainPayout + uncertainChange, paidOutAtRestart)
                        << "the car park told less change than the library paid";
                }
                break;
            }
            case Site::CoinMachine:
                // The machine sends no payout report: what went out on its line by the kill is
                // its change (a command whose end was lost may have gone or not), and a
                // restart reports just what it knows.
                EXPECT_GE(paidOutAtKill, reportedPaid);
                EXPECT_LE(paidOutAtKill, reportedPaid + uncertainPayout);
                if (changeMessages > 0) {
                    EXPECT_EQ(coinLogs, reportedPaid);
                }
                EXPECT_LE(changeMessages, 1) << "the change reported twice";
                break;
            default: {
                // The hoppers confirm each order: change reported paid went out, and an order
                // they paid whole is never written down as not paid (a kill before its
                // confirmation was seen leaves it uncertain).
                const int whole =
                    site->hopper10->amountPaidInFull() + site->hopper5->amountPaidInFull();
                EXPECT_GE(paidOutAtRestart, reportedPaid) << "change reported that never went out";
                EXPECT_LE(whole, reportedPaid + uncertainPayout)
                    << "change the hoppers paid written down as not paid";
                EXPECT_LE(changeMessages, 1 + lateCoins) << "the change reported twice";
                // Nor is the car park told less than they paid whole.
                int told = 0;
                for (const auto& m : coinLogSent) {
                    const auto f = Fields(m);
                    if (f.size() > 3 && f[2] == id) told += std::stoi(f[1]) + std::stoi(f[3]);
                }
                // A change message a kill cut in its journal record is written down as uncertain:
                // the car park may not have had it, and staff have its amount.
                if (changeMessages > 0) {
                    EXPECT_GE(told + uncertainPayout + uncertainChange, whole)
                        << "the car park told less change than the hoppers paid";
                }
                break;
            }
        }
        EXPECT_EQ(paidOut(), paidOutAtRestart) << "change paid after the restart";
        // A payout whose end the restart could not know is written down as uncertain once, and
        // the car park is told of no more than went out before it (nothing where that was none;
        // a change message kept from before the kill goes as it was made).
        int uncertainPayoutLines = 0;
        const std::string payoutLine = "uncertain: change payout for payment " + id + " ";
        for (size_t at = errors.find(payoutLine); at != std::string::npos;
             at = errors.find(payoutLine, at + 1))
            ++uncertainPayoutLines;
        // One line for each order at most (the amounts add up above): a hopper order not
        // confirmed in its wait has its own.
        // An order may be on disk and never reach its hopper (a kill in between).
        int orders = 1;
        if (site->hopper10)
            orders =
                std::max({1, payoutRecords,
                          static_cast<int>(site->hopper10->orders().size() +
                                           (site->hopper5 ? site->hopper5->orders().size() : 0))});
        EXPECT_LE(uncertainPayoutLines, orders) << "a payout written down as uncertain twice";
        if (uncertainPayout > 0) {
            for (size_t i = sentAtRestart; i < sent.size(); ++i) {
                const auto f = Fields(sent[i]);
                if (f.size() < 4 || !f[0].starts_with("AddCoinLog") ||
                    std::find(f.begin(), f.end(), id) == f.end() ||
                    errors.find(sent[i] + " (kept") != std::string::npos)
                    continue;
                int told = 0;
                const bool changer = f[0].starts_with("AddCoinLog7000");
                // The NRI validator's report has its sum after the changer's four steps.
                const size_t fields = changer ? (kind == Site::Nri ? 5u : 4u) : 3u;
                for (size_t k = 1; k <= fields && k < f.size(); ++k)
                    if (changer || k != 2) told += f[k].empty() ? 0 : std::stoi(f[k]);
                EXPECT_GT(told, 0)
                    << "no change told as paid over an uncertain payout: " << sent[i];
            }
        }
        EXPECT_EQ(ReadBig5(image / "PayOpen"), "") << "a payment left open";
        EXPECT_TRUE(s.reporting().StoredReports().empty());
        EXPECT_TRUE(c.st.loop().uncaught().empty());
        foundOpen = errors.find("payment left open by a stopped station: PayOpen?" + id + "?") !=
                    std::string::npos;
    }
};

class CashKillRuns : public ::testing::TestWithParam<KillSite> {};

TEST_P(CashKillRuns, MoneySurvivesAKillAtAnyPoint) {
    // Each run leaves three station folders behind; they go while the next run plays.
    RemoveFoldersAside aside;
    // Every run starts two stations and syncs many small files: on a RAM disk that costs no disk
    // time, so a few hundred runs take seconds, not minutes.
    std::error_code ec;
    if (!std::getenv("TMPDIR") && std::filesystem::is_directory("/dev/shm", ec))
        ::setenv("TMPDIR", "/dev/shm", 0);
    const KillSite& site = GetParam();
    const int runs = KillRuns(site);
    const unsigned base = KillSeedBase(site);
    std::atomic<int> paidInFull = 0, replayed = 0, changeRecovered = 0, noMoney = 0, queued = 0,
                     inPayout = 0, tornRuns = 0, uncertainRuns = 0, inGap = 0, beforeMoney = 0,
                     fullDisk = 0, payoutEndCut = 0, deaf = 0;
    RunKillSeries(runs, [&](int run) {
        const unsigned seed = base + static_cast<unsigned>(run);
        SCOPED_TRACE(std::string(site.name) + " seed " + std::to_string(seed));
        KillRun dry(site.site, seed, 0);
        dry.run();
        // A driver who walked away before the first coin leaves nothing to kill for.
        if (dry.firstCredit == 0) {
            ++noMoney;
            return;
        }
        std::mt19937 where(seed * 7919u);
        const int64_t last =
            std::min(std::max(dry.lastMessage, dry.firstCredit) + kKillTail, dry.events);
        int64_t at = std::uniform_int_distribution<int64_t>(dry.firstCredit, last)(where);
        // The few events in which the changer's payout waits for its pump, or the hoppers pay the
        // change, are hit on purpose in one run of four.
        std::vector<int64_t> queuedEvents;
        for (int64_t e : dry.queuedEvents)
            if (e >= dry.firstCredit) queuedEvents.push_back(e);
        for (int64_t e : dry.payoutEvents)
            if (e >= dry.firstCredit) queuedEvents.push_back(e);
        if (!queuedEvents.empty() && where() % 4 == 0)
            at = queuedEvents[where() % queuedEvents.size()];
        // Inside a coin report's quiet gap (its bytes read, not yet credited), or after the fee
        // and before the first money, in one run of five each.
        const unsigned special = where() % 5;
        if (special == 0 && !dry.gapEvents.empty()) {
            at = dry.gapEvents[where() % dry.gapEvents.size()];
            ++inGap;
        } else if (special == 1 && !dry.openEvents.empty()) {
            at = dry.openEvents[where() % dry.openEvents.size()];
            ++beforeMoney;
        }
        // The NRI library's payout is one blocking call inside one event: one run in three of
        // those that called it is killed inside it instead.
        int payoutAt = 0;
        if (dry.libraryPayouts > 0 && where() % 3 == 0)
            payoutAt = 1 + static_cast<int>(where() % static_cast<unsigned>(dry.libraryPayouts));
        // One run in four is killed inside a journal write instead.
        std::mt19937 inWrite(seed * 104729u);
        int64_t tearAt = 0;
        Tear tear = Tear::None;
        if (payoutAt == 0 && std::uniform_int_distribution<int>(0, 3)(inWrite) == 0 &&
            !dry.records.empty()) {
            tearAt = std::uniform_int_distribution<int64_t>(
                1, static_cast<int64_t>(dry.records.size()))(inWrite);
            tear = static_cast<Tear>(std::uniform_int_distribution<int>(1, 5)(inWrite));
        }

        // One run in four of those that paid change is killed inside the write that ends a
        // payout command instead: the command went out, its end never reached the disk.
        if (payoutAt == 0 && !dry.payoutEnds.empty() && inWrite() % 4 == 0) {
            tearAt = dry.payoutEnds[inWrite() % dry.payoutEnds.size()];
            tear = static_cast<Tear>(std::uniform_int_distribution<int>(1, 4)(inWrite));
            ++payoutEndCut;
        }

        KillRun k(site.site, seed, tearAt > 0 || payoutAt > 0 ? 0 : at, tearAt, tear, payoutAt);
        k.run();
        ASSERT_TRUE(k.killed) << "the run did not repeat itself: killed at " << at << " record "
                              << tearAt;
        tornRuns += tearAt > 0;
        k.check();
        paidInFull += k.credited + k.tokenCredit >= k.fee;
        replayed += Count(k.site->server.messages(), "PayInfo2?" + k.id + "?") > 0;
        changeRecovered += k.foundOpen;
        queued += k.queuedAtKill;
        inPayout += k.inPayoutAtKill;
        uncertainRuns += k.uncertainActs > 0;
        fullDisk += k.diskFull;
        deaf += k.carParkDeaf;
        if (RunFailed()) {
            ADD_FAILURE() << "killed after event " << at << " of " << last
                          << " (inside journal record " << tearAt << ", tear "
                          << static_cast<int>(tear) << "; inside library payout " << payoutAt
                          << ")";
        }
    });
    // A series stopped by a failure has no counts to tell.
    if (HasFailure()) return;
    std::printf(
        "[ kill runs ] %s: %d runs from seed %u: %d without money, %d paid in full when killed, "
        "%d replayed from ReSend, %d restarts found a payment open, %d killed with a payout "
        "queued, %d killed while the hoppers or the library paid change, %d killed inside a "
        "journal write, %d wrote an act down as uncertain, %d killed inside a coin report's quiet "
        "gap, %d killed before the first money, %d with the disk full when killed, %d killed "
        "inside the end of a payout command, %d with the car park reading nothing from a message "
        "on\n",
        site.name, runs, base, noMoney.load(), paidInFull.load(), replayed.load(),
        changeRecovered.load(), queued.load(), inPayout.load(), tornRuns.load(),
        uncertainRuns.load(), inGap.load(), beforeMoney.load(), fullDisk.load(),
        payoutEndCut.load(), deaf.load());
}

INSTANTIATE_TEST_SUITE_P(Sites, CashKillRuns, ::testing::ValuesIn(kKillSites),
                         [](const auto& info) {
                             switch (info.param.site) {
                                 case Site::Hoppers:
                                     return std::string("Hoppers");
                                 case Site::Changer:
                                     return std::string("Changer");
                                 case Site::CoinMachine:
                                     return std::string("CoinMachine");
                                 case Site::Notes:
                                     return std::string("Notes");
                                 case Site::Tokens:
                                     return std::string("Tokens");
                                 case Site::HoursToken:
                                     return std::string("HoursToken");
                                 case Site::Nri:
                                     return std::string("Nri");
                                 case Site::FramedNotes:
                                     return std::string("FramedNotes");
                             }
                             return std::string("Site");
                         });

}  // namespace
}  // namespace ps::test
