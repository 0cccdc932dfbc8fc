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

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <random>
#include <regex>

#include "sim/credit_card_terminal_sim.h"
#include "sim/easycard_reader_sim.h"
#include "sim/qr_scanner_sim.h"
#include "sim/taiwan_pay_host.h"
#include "support/cash_site.h"
#include "support/ipass_site.h"
#include "support/kill_series.h"
#include "support/payment_story.h"
#include "ui/customer_interface.h"
#include "ui/touch_keypad.h"

namespace ps::test {
namespace {

constexpr unsigned kKillSeed = 20261212;
constexpr int64_t kKillTail = 40;
constexpr const char* kCard = "A1B2C3D4";

enum class Card {
    IPassDeduct,
    IPassAutoload,
    EasyCardDeduct,
    EasyCardAutoload,
    CreditCard,
    TaiwanPay
};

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
    {Card::IPassDeduct, "iPass deduct", 200, 5000000, false},
    {Card::IPassAutoload, "iPass autoload and deduct", 200, 6000000, false},
    {Card::EasyCardDeduct, "EasyCard deduct", 200, 9000000, false},
    {Card::EasyCardAutoload, "EasyCard autoload and deduct", 200, 10000000, false},
    {Card::CreditCard, "credit-card terminal", 200, 7000000, false},
    {Card::TaiwanPay, "Taiwan Pay", 200, 8000000, false},
};

void PrintTo(const CardKillSite& k, std::ostream* os) {
    *os << k.name;
}

int Count(const std::vector<std::string>& messages, const std::string& prefix) {
    return static_cast<int>(std::count_if(messages.begin(), messages.end(),
                                          [&](const auto& m) { return m.starts_with(prefix); }));
}

using Rng = std::mt19937;
int Pick(Rng& rng, int lo, int hi) {
    return std::uniform_int_distribution<int>(lo, hi)(rng);
}

// One means of payment on its station: how the driver pays, when the money was asked for, what
// the device charged, and how the car park hears of it.
struct CardDriver {
    virtual ~CardDriver() = default;
    virtual SimStation& st() = 0;
    virtual sim::CarParkServer& server() = 0;
    virtual void setUp(Rng& rng, int fee) = 0;  // start-up and the device's fault for this run
    virtual void pay(int fee) = 0;              // the fee arrives and the driver pays
    virtual bool asked() = 0;            // the request that may charge has gone to the device
    virtual void watch() {}              // after every event
    virtual int charges() = 0;           // times money was taken for this payment
    virtual int charged() { return 0; }  // the sum taken, where the device says (0: unknown)
    virtual void afterRestart() {}
    virtual const char* live() const = 0;  // the live report's command
    virtual std::string id() const = 0;
};

struct IPassDriver : CardDriver {
    explicit IPassDriver(bool autoload) : autoload(autoload) {}
    bool autoload;
    IPassSite site;
    int balance = 0, debits = 0, debited = 0;

    SimStation& st() override { return site; }
    sim::CarParkServer& server() override { return site.server; }
    std::string id() const override { return "P77"; }
    const char* live() const override { return "PayInfoIPass?"; }
    // The authentication program writes its code into the folder of the station that runs.
    void fitAuthTool() {
        site.platform.ipassAuthTool().fit([this](const std::string& a1, const std::string& a2) {
            std::ofstream(site.station->home() / "Auth.cod")
                << sim::IPassReader::ExpectedAuthCode(a1, a2) << "\r\n";
        });
    }
    void setUp(Rng& rng, int fee) override {
        fitAuthTool();
        site.answerFreeSpace();
        site.server.on("CheckIPassBLUser", [](const auto&) {
            return std::vector<std::string>{
                sim::CarParkServer::command("IPassBLUserRespone", {"0"})};
        });
        site.signOn();
        auto& reader = site.reader;
        reader.card().id = kCard;
        reader.takeCardAway();
        reader.card().balance = autoload ? Pick(rng, 0, fee - 1) : Pick(rng, fee, 1000);
        balance = reader.card().balance;
        // The reader's faults on the deduct: lost (debited or not), late, twice.
        const int fault = Pick(rng, 0, 5);
        sim::IPassReader::CardFault f;
        if (fault == 1) f = {"0000", true, false};
        if (fault == 2) f = {"0000", true, true};
        if (fault == 3) f.delayMs = IPass::kCardReplyMs + Pick(rng, 0, 1500);
        if (fault == 4) f.repeat = true;
        if (fault != 0 && fault != 5) reader.failNext("0207", f);
    }
    void pay(int fee) override {
        site.station->state().gIsPaying = true;
        site.server.send(sim::CarParkServer::command(
            "StartPay", {id(), "61", "停車費", std::to_string(fee), "0", "1", "0", "0", "t"}));
        site.loop().advance(1500);
        site.reader.holdCard(kCard);
        site.loop().advance(20000);
        site.reader.takeCardAway();
    }
    bool asked() override { return site.reader.count("0207") > 0; }
    void watch() override {
        const int now = site.reader.card().balance;
        if (now < balance) {
            ++debits;
            debited += balance - now;
        }
        balance = now;
    }
    int charges() override { return debits; }
    int charged() override { return debited; }
    void afterRestart() override { fitAuthTool(); }
};

struct CreditCardDriver : CardDriver {
    LinkStation site{"[Client]\nMachineID=2\nCCCom=6\n"};
    sim::CreditCardTerminal terminal{site.platform.serial().plug(6)};

    SimStation& st() override { return site; }
    sim::CarParkServer& server() override { return site.server; }
    std::string id() const override { return "P88"; }
    const char* live() const override { return "PayInfoCCC?"; }
    void setUp(Rng& rng, int) override {
        site.server.on("Space", [](const auto&) {
            return std::vector<std::string>{
                sim::CarParkServer::command("SpaceData", {"100", "30", "20"})};
        });
        site.start();
        site.loop().advance(3000);
        // The terminal's faults: the result lost after the charge, late (past the terminal's own
        // time-out too), twice; or no answer. Or the car park opens the next payment, of another
        // pay code, before the driver taps: the result comes after its payment closed.
        const int fault = Pick(rng, 0, 6);
        const int tapMs = fault == 2   ? Pick(rng, 20000, 70000)
                          : fault == 6 ? Pick(rng, 3000, 15000)
                                       : Pick(rng, 500, 5000);
        terminal.setApproving(true, tapMs);
        nextPaymentAtMs = fault == 6 ? Pick(rng, 500, tapMs - 500) : 0;
        sim::CreditCardTerminal::Result r;
        r.lost = fault == 1;
        r.twice = fault == 3;
        r.split = fault == 4;
        terminal.setNextResult(r);
        terminal.setSilent(fault == 5 && Pick(rng, 0, 1) == 0);
    }
    void pay(int fee) override {
        site->state().gIsPaying = true;
        site.server.send(sim::CarParkServer::command(
            "StartPay", {id(), "61", "停車費", std::to_string(fee), "0", "1", "0", "0", "t"}));
        site.loop().advance(1000);
        site->ui().frm_Touch().Command_CCC_Click();
        if (nextPaymentAtMs > 0) {
            site.loop().advance(nextPaymentAtMs);
            site.server.send(sim::CarParkServer::command(
                "StartPay", {"P99", "61", "停車費", std::to_string(fee), "0", "1", "0", "0", "t"}));
        }
        site.loop().advance(80000 - nextPaymentAtMs);
    }
    int nextPaymentAtMs = 0;
    bool asked() override { return !terminal.requested().empty(); }
    int charges() override { return terminal.charges(); }
};

struct EasyCardDriver : CardDriver {
    explicit EasyCardDriver(bool autoload) : autoload(autoload) {}
    bool autoload;
    LinkStation site{"[Client]\nEMCom=7\nForceIPass=0\nEMDeviceID=54321\nCoinTime=60\n"};
    sim::EasyCardReader reader{site.platform.serial().plug(7)};
    sim::EasyCardReader::Card card;
    int balance = 0, debits = 0;

    SimStation& st() override { return site; }
    sim::CarParkServer& server() override { return site.server; }
    std::string id() const override { return "1234"; }
    const char* live() const override { return "PayInfoIPass?"; }
    void setUp(Rng& rng, int fee) override {
        site.server.on("CheckEMBLUser",
                       [](const auto&) { return std::vector<std::string>{"EMBLUserRespone?0"}; });
        site.start();
        site.loop().advance(3000);
        card.setNumber("0123456789ABCD");
        card.setBalance(autoload ? Pick(rng, 0, fee - 1) : Pick(rng, fee, 1000));
        card.setFunction(autoload ? 0x19 : 0x11);
        card.setAutoLoadValue(500);
        balance = card.balance();
        // The reader's faults on the deduct: lost (debited or not), late.
        using Answer = sim::EasyCardReader::Answer;
        Answer a;
        const int fault = Pick(rng, 0, 4);
        a.silent = fault == 1 || fault == 2;
        a.debit = fault != 2;
        if (fault == 3) a.delayMs = Pick(rng, 3000, 20000);
        if (fault != 0 && fault != 4) reader.script(sim::EasyCardReader::Op::Deduct, a);
    }
    void pay(int fee) override {
        reader.placeCard(card);
        site.server.send("ShowMessage?開始繳費");
        site.server.send("StartPay?" + id() + "?125?停車費?" + std::to_string(fee) +
                         "?0?1?0?0?2026/01/01 06:00:00");
        site.loop().advance(1000);
        site->ui().frm_Touch().Command5_Click();
        site.loop().advance(80000);
        reader.removeCard();
    }
    bool asked() override { return reader.count(sim::EasyCardReader::Op::Deduct) > 0; }
    // A deduct changes the balance (an autoload with it may raise it).
    void watch() override {
        if (!reader.hasCard()) return;
        const int now = reader.card().balance();
        if (now != balance) ++debits;
        balance = now;
    }
    int charges() override { return debits; }
};

constexpr int kScannerCom = 20;

struct TaiwanPayDriver : CardDriver {
    CashSite site{{.hopper5Fitted = false,
                   .extraIni = "QRCode_Com=20\nStationID=S01\nTWPayIP=twpay-host\n",
                   .extraPorts = {kScannerCom}}};
    sim::TaiwanPayHost host{site.st.platform};
    sim::SimDeviceLine line{site.line(kScannerCom)};
    sim::QrScanner scanner{line};

    SimStation& st() override { return site.st; }
    sim::CarParkServer& server() override { return site.server; }
    std::string id() const override { return "1234"; }
    const char* live() const override { return "PayInfoIPass?"; }
    void setUp(Rng& rng, int) override {
        host.listen();
        site.station().settings().gMachineID = 2;
        using Answer = sim::TaiwanPayHost::Answer;
        const Answer answers[] = {Answer::Success, Answer::Split,   Answer::Duplicate,
                                  Answer::Late,    Answer::Silence, Answer::Success};
        host.setAnswer(answers[Pick(rng, 0, 5)]);
    }
    void pay(int fee) override {
        auto key = [this](int16_t code) {
            int16_t shift = 0;
            site.station().ui().Form_KeyDown(code, shift);
        };
        for (char c : id()) key(static_cast<int16_t>(c));
        key(13);
        site.advance(100);
        site.server.startPayment("您好", {id(), "61", "一般車", std::to_string(fee), "0", "1", "0",
                                          "0", "2026/01/01 07:00:00"});
        site.advance(100);
        scanner.scan("ABC123");
        // The payment waits for its order's result until the host counts as silent (two minutes
        // after the order): an order left unanswered is written down only then.
        site.advance(130000);
    }
    bool asked() override { return !host.orders().empty(); }
    int charges() override { return host.charges(); }
};

std::unique_ptr<CardDriver> MakeDriver(Card card) {
    switch (card) {
        case Card::IPassDeduct:
            return std::make_unique<IPassDriver>(false);
        case Card::IPassAutoload:
            return std::make_unique<IPassDriver>(true);
        case Card::EasyCardDeduct:
            return std::make_unique<EasyCardDriver>(false);
        case Card::EasyCardAutoload:
            return std::make_unique<EasyCardDriver>(true);
        case Card::CreditCard:
            return std::make_unique<CreditCardDriver>();
        case Card::TaiwanPay:
            return std::make_unique<TaiwanPayDriver>();
    }
    return nullptr;
}

struct CardKillRun {
    CardKillRun(Card card, unsigned seed, int64_t killAt)
        : rng(seed), killAt(killAt), d(MakeDriver(card)) {}

    Rng rng;
    int64_t killAt;
    std::unique_ptr<CardDriver> d;
    TempDir disk;
    std::filesystem::path image = disk.path() / "image";

    int64_t events = 0;
    int64_t firstAsk = 0;  // event after which the request that may charge had gone out
    int64_t lastMessage = 0;
    bool killed = false;
    bool ackedAtKill = false;
    int fee = 0;

    void kill() {
        killed = true;
        Station& s = *d->st().station;
        CopyDiskImage(s.home(), image);
        ackedAtKill = s.state().mPayInfoAck && Count(d->server().messages(), d->live()) > 0;
        auto& p = d->st().platform;
        p.net().setUnreachable("127.0.0.1", true);
        p.net().setUnreachable("twpay-host", true);
        s.server().Winsock1().close();
        p.serial().cutOpenPorts();
    }

    void run() {
        SimStation& st = d->st();
        for (const char* stored : {"PayInfoIPass2", "PayInfo2"})
            d->server().on(stored,
                           [](const auto&) { return std::vector<std::string>{"RePayInfo2?OK"}; });
        for (const char* live : {"PayInfoIPass", "PayInfoCCC", "PayInfo"})
            d->server().on(
                live, [](const auto&) { return std::vector<std::string>{"RePayInfo?0?15?X?OK"}; });
        fee = Pick(rng, 20, 300);
        d->setUp(rng, fee);
        d->server().onMessage([this](const std::string& m) {
            if (m.find("?" + d->id() + "?") != std::string::npos && !killed) lastMessage = events;
        });
        st.loop().afterEachEvent([this] {
            ++events;
            d->watch();
            if (firstAsk == 0 && !killed && d->asked()) firstAsk = events;
            if (killAt > 0 && events == killAt && !killed) kill();
        });
        d->pay(fee);
        if (!killed) return;

        st.loop().advance(10000);
        RestartOnImage(st, image);
        d->afterRestart();
        st.loop().advance(60000);
    }

    void check() {
        SimStation& st = d->st();
        const auto& sent = d->server().messages();
        const std::string id = d->id();
        const std::string errors = ReadBig5(ErrorLogPath(st.station->home(), st.loop().now()));
        std::string exchange;
        for (const auto& m : sent)
            if (m.find("?" + id + "?") != std::string::npos) exchange += m + "\n";
        const int charges = d->charges();
        SCOPED_TRACE("fee " + std::to_string(fee) + " charges " + std::to_string(charges) +
                     "\n--- errors:\n" + errors + "--- the car park got:\n" + exchange);
        const int live = Count(sent, d->live() + id + "?");
        const int stored = Count(sent, "PayInfoIPass2?" + id + "?");
        // A line that writes the money down with its payment and amount: uncertain, or known
        // taken and not credited.
        bool uncertain = false;
        for (const auto& line : SplitLines(errors)) {
            const bool says = line.find("uncertain") != std::string::npos ||
                              line.find("not credited") != std::string::npos;
            uncertain = uncertain || (says && line.find(id) != std::string::npos &&
                                      line.find(std::to_string(fee)) != std::string::npos);
        }
        EXPECT_LE(charges, 1) << "charged twice for one payment";
        if (charges == 1) {
            if (d->charged() > 0) {
                EXPECT_EQ(d->charged(), fee);
            }
            EXPECT_TRUE(live + stored >= 1 || uncertain)
                << "charged, neither reported nor written down as uncertain";
            EXPECT_LE(stored, 1);
            EXPECT_LE(live, 2) << "beyond the live send and its single resend";
            if (ackedAtKill) {
                EXPECT_EQ(stored, 0) << "replayed after its acknowledgement";
            }
        } else {
            EXPECT_EQ(live + stored, 0) << "reported without a charge";
        }
        EXPECT_TRUE(st.station->reporting().StoredReports().empty());
        EXPECT_TRUE(st.loop().uncaught().empty());
    }
};

class CardKillRuns : public ::testing::TestWithParam<CardKillSite> {};

TEST_P(CardKillRuns, ACardDebitedIsReportedOnceOrWrittenDownUncertain) {
    // Each run leaves three station folders behind; they go while the next run plays.
    RemoveFoldersAside aside;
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
    std::atomic<int> debitedRuns = 0, none = 0;
    RunKillSeries(runs, [&](int run) {
        const unsigned seed = base + static_cast<unsigned>(run);
        SCOPED_TRACE(std::string(k.name) + " seed " + std::to_string(seed));
        CardKillRun dry(k.card, seed, 0);
        dry.run();
        // Without a kill the payment is booked and reported once.
        dry.check();
        if (RunFailed()) {
            ADD_FAILURE() << "without a kill";
            return;
        }
        if (dry.firstAsk == 0) {
            ++none;
            return;
        }
        std::mt19937 where(seed * 7919u);
        const int64_t last =
            std::min(std::max(dry.lastMessage, dry.firstAsk) + kKillTail, dry.events);
        const int64_t at = std::uniform_int_distribution<int64_t>(dry.firstAsk, last)(where);
        CardKillRun r(k.card, seed, std::max<int64_t>(at, 1));
        r.run();
        ASSERT_TRUE(r.killed) << "the run did not repeat itself: killed at " << at;
        r.check();
        debitedRuns += r.d->charges() > 0;
        if (RunFailed()) ADD_FAILURE() << "killed after event " << at << " of " << last;
    });
    // A series stopped by a failure has no counts to tell.
    if (HasFailure()) return;
    std::printf("[ kill runs ] %s: %d runs from seed %u: %d never asked for money, %d charged\n",
                k.name, runs, base, none.load(), debitedRuns.load());
}

INSTANTIATE_TEST_SUITE_P(Sites, CardKillRuns, ::testing::ValuesIn(kCardSites),
                         [](const auto& info) {
                             switch (info.param.card) {
                                 case Card::IPassDeduct:
                                     return std::string("IPassDeduct");
                                 case Card::IPassAutoload:
                                     return std::string("IPassAutoload");
                                 case Card::EasyCardDeduct:
                                     return std::string("EasyCardDeduct");
                                 case Card::EasyCardAutoload:
                                     return std::string("EasyCardAutoload");
                                 case Card::CreditCard:
                                     return std::string("CreditCard");
                                 case Card::TaiwanPay:
                                     return std::string("TaiwanPay");
                             }
                             return std::string("Card");
                         });

}  // namespace
}  // namespace ps::test
