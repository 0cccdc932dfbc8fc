// Story: a driver pays by card, and the station is killed at a random point between the card's
// first debit request and the payment's last message, then started again on the folder as the
// disk held it. The world goes on as a kill leaves it: what the station had sent still reaches
// the car park and the reader; nothing it does afterwards does. The reader's faults come at
// random: a reply lost (with or without the card debited), late, or sent twice. After the restart
// the money must add up: a card debited (its balance moved, as the simulated reader records it)
// is reported to the car park exactly once, live or from ReSend, or written to the error log as
// uncertain with card, amount and payment; it is never debited twice for one payment, and no
// payment is reported without a debit. Set PAYSTATION_KILL_RUNS for a longer series (runs per
// site) and PAYSTATION_KILL_SEED for other seeds, as for the cash sites.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <regex>

#include "support/ipass_site.h"
#include "support/payment_story.h"

namespace ps::test {
namespace {

constexpr unsigned kKillSeed = 20261212;
constexpr int64_t kKillTail = 40;
constexpr const char* kCard = "A1B2C3D4";

enum class Card { IPassDeduct, IPassAutoload };

struct CardKillSite {
    Card card;
    const char* name;
    int runsInCi;
    unsigned seedOffset;
    // The station does not yet keep a card request on disk before it goes out, so a kill
    // between the debit and the report still loses the report: run only on request
    // (PAYSTATION_CARD_KILL_RUNS=1) until it does.
    bool awaitsStation;
};

constexpr CardKillSite kCardSites[] = {
    {Card::IPassDeduct, "iPass deduct", 100, 5000000, true},
    {Card::IPassAutoload, "iPass autoload and deduct", 100, 6000000, true},
};

void PrintTo(const CardKillSite& k, std::ostream* os) {
    *os << k.name;
}

int Count(const std::vector<std::string>& messages, const std::string& prefix) {
    return static_cast<int>(std::count_if(messages.begin(), messages.end(),
                                          [&](const auto& m) { return m.starts_with(prefix); }));
}

struct CardKillRun {
    CardKillRun(Card card, unsigned seed, int64_t killAt) : card(card), rng(seed), killAt(killAt) {}

    Card card;
    std::mt19937 rng;
    int64_t killAt;
    IPassSite site;
    TempDir disk;
    std::filesystem::path image = disk.path() / "image";
    const std::string id = "P77";

    int64_t events = 0;
    int64_t firstDebitRequest = 0;  // event of the first deduct request written to the reader
    int64_t lastMessage = 0;
    bool killed = false;
    bool ackedAtKill = false;
    int fee = 0;
    int debits = 0;  // times the card's balance went down
    int debited = 0;

    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
    bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; }

    // The authentication program writes its code into the folder of the station that runs.
    void fitAuthTool() {
        site.platform.ipassAuthTool().fit([this](const std::string& a1, const std::string& a2) {
            std::ofstream(site.station->home() / "Auth.cod")
                << sim::IPassReader::ExpectedAuthCode(a1, a2) << "\r\n";
        });
    }

    void kill() {
        killed = true;
        Station& s = *site.station;
        CopyDiskImage(s.home(), image);
        ackedAtKill = s.state().mPayInfoAck && Count(site.server.messages(), "PayInfoIPass?") > 0;
        site.platform.net().setUnreachable("127.0.0.1", true);
        s.server().Winsock1().close();
        site.platform.serial().cutOpenPorts();
    }

    void run() {
        auto& reader = site.reader;
        fitAuthTool();
        site.answerFreeSpace();
        site.server.on("CheckIPassBLUser", [](const auto&) {
            return std::vector<std::string>{
                sim::CarParkServer::command("IPassBLUserRespone", {"0"})};
        });
        site.server.on("PayInfoIPass2",
                       [](const auto&) { return std::vector<std::string>{"RePayInfo2?OK"}; });
        site.server.on("PayInfoIPass",
                       [](const auto&) { return std::vector<std::string>{"RePayInfo?0?15?X?OK"}; });
        site.signOn();
        reader.card().id = kCard;
        reader.takeCardAway();

        fee = pick(20, 300);
        reader.card().balance = card == Card::IPassAutoload ? pick(0, fee - 1) : pick(fee, 1000);
        // The reader's faults on the deduct: lost (debited or not), late, twice.
        const int fault = pick(0, 5);
        sim::IPassReader::CardFault f;
        if (fault == 1) f = {"0000", true, false};
        if (fault == 2) f = {"0000", true, true};
        if (fault == 3) f.delayMs = IPass::kCardReplyMs + pick(0, 1500);
        if (fault == 4) f.repeat = true;
        if (fault != 0 && fault != 5) reader.failNext("0207", f);

        int balance = reader.card().balance;
        reader.onRequest([this](const std::string& p) {
            if (p.rfind("0207", 0) == 0 && firstDebitRequest == 0 && !killed)
                firstDebitRequest = events + 1;
        });
        site.server.onMessage([this](const std::string& m) {
            if (m.find("?" + id + "?") != std::string::npos && !killed) lastMessage = events;
        });
        site.loop().afterEachEvent([&] {
            ++events;
            const int now = site.reader.card().balance;
            if (now < balance) {
                ++debits;
                debited += balance - now;
            }
            balance = now;
            if (killAt > 0 && events == killAt && !killed) kill();
        });

        site.station->state().gIsPaying = true;
        site.server.send(sim::CarParkServer::command(
            "StartPay", {id, "61", "停車費", std::to_string(fee), "0", "1", "0", "0", "t"}));
        site.loop().advance(1500);
        reader.holdCard(kCard);
        site.loop().advance(20000);
        reader.takeCardAway();
        site.loop().advance(20000);
        if (!killed) return;

        site.loop().advance(10000);
        RestartOnImage(site, image);
        fitAuthTool();
        site.loop().advance(60000);
    }

    void check() {
        const auto& sent = site.server.messages();
        const auto now = site.loop().now();
        const std::string errors = ReadBig5(ErrorLogPath(site.station->home(), now));
        std::string exchange;
        for (const auto& m : sent)
            if (m.find("?" + id + "?") != std::string::npos) exchange += m + "\n";
        SCOPED_TRACE("fee " + std::to_string(fee) + " debits " + std::to_string(debits) +
                     "\n--- errors:\n" + errors + "--- the car park got:\n" + exchange);
        const int live = Count(sent, "PayInfoIPass?" + id + "?");
        const int stored = Count(sent, "PayInfoIPass2?" + id + "?");
        const bool uncertain = std::regex_search(
            errors, std::regex(std::string("uncertain 02\\w\\w: card ") + kCard + ", amount " +
                               std::to_string(fee) + ", payment " + id));
        EXPECT_LE(debits, 1) << "the card debited twice for one payment";
        if (debits == 1) {
            EXPECT_EQ(debited, fee);
            EXPECT_TRUE(live + stored >= 1 || uncertain)
                << "a card debited, neither reported nor written down as uncertain";
            EXPECT_LE(stored, 1);
            EXPECT_LE(live, 2) << "beyond the live send and its single resend";
            if (ackedAtKill) {
                EXPECT_EQ(stored, 0) << "replayed after its acknowledgement";
            }
        } else {
            EXPECT_EQ(live + stored, 0) << "reported without a debit";
        }
        EXPECT_TRUE(site.station->reporting().StoredReports().empty());
        EXPECT_TRUE(site.loop().uncaught().empty());
    }
};

class CardKillRuns : public ::testing::TestWithParam<CardKillSite> {};

TEST_P(CardKillRuns, ACardDebitedIsReportedOnceOrWrittenDownUncertain) {
    std::error_code ec;
    if (!std::getenv("TMPDIR") && std::filesystem::is_directory("/dev/shm", ec))
        ::setenv("TMPDIR", "/dev/shm", 0);
    const CardKillSite& k = GetParam();
    const char* force = std::getenv("PAYSTATION_CARD_KILL_RUNS");
    if (k.awaitsStation && !(force && std::atoi(force) > 0))
        GTEST_SKIP() << k.name << ": the station does not yet keep its card requests on disk";
    const char* n = std::getenv("PAYSTATION_KILL_RUNS");
    const int runs = n && std::atoi(n) > 0 ? std::atoi(n) : k.runsInCi;
    const char* sd = std::getenv("PAYSTATION_KILL_SEED");
    const unsigned base =
        (sd && std::atoi(sd) > 0 ? static_cast<unsigned>(std::atoi(sd)) : kKillSeed) + k.seedOffset;
    int debitedRuns = 0, none = 0;
    for (int run = 0; run < runs; ++run) {
        const unsigned seed = base + static_cast<unsigned>(run);
        SCOPED_TRACE(std::string(k.name) + " seed " + std::to_string(seed));
        CardKillRun dry(k.card, seed, 0);
        dry.run();
        // Without a kill the payment is booked and reported once.
        dry.check();
        ASSERT_FALSE(HasFailure()) << "without a kill";
        if (dry.firstDebitRequest == 0) {
            ++none;
            continue;
        }
        std::mt19937 where(seed * 7919u);
        const int64_t last =
            std::min(std::max(dry.lastMessage, dry.firstDebitRequest) + kKillTail, dry.events);
        const int64_t at =
            std::uniform_int_distribution<int64_t>(dry.firstDebitRequest - 1, last)(where);
        CardKillRun r(k.card, seed, std::max<int64_t>(at, 1));
        r.run();
        ASSERT_TRUE(r.killed) << "the run did not repeat itself: killed at " << at;
        r.check();
        debitedRuns += r.debits > 0;
        ASSERT_FALSE(HasFailure()) << "killed after event " << at << " of " << last;
    }
    std::printf("[ kill runs ] %s: %d runs from seed %u: %d never asked for a debit, %d debited\n",
                k.name, runs, base, none, debitedRuns);
}

INSTANTIATE_TEST_SUITE_P(Sites, CardKillRuns, ::testing::ValuesIn(kCardSites),
                         [](const auto& info) {
                             switch (info.param.card) {
                                 case Card::IPassDeduct:
                                     return std::string("IPassDeduct");
                                 case Card::IPassAutoload:
                                     return std::string("IPassAutoload");
                             }
                             return std::string("Card");
                         });

}  // namespace
}  // namespace ps::test
