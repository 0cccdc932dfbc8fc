// Story: a busy site, where everything a station meets arrives at the moment it arrives. Each run,
// driven by its own seed, plays several payments in a row on one station with a note validator,
// the Taiwan Pay scanner and the credit-card terminal, and one set of devices that take money:
// coin acceptors with change hoppers and the single-byte note validator; the CF7000 changer; coin
// acceptors with hoppers, the framed note validator and the token acceptor (money or hours mode);
// or the NRI coin validator. The central car park and a second host talk to it. Some
// payments are paid by two means (coins, then Taiwan Pay or the credit card); some drivers walk
// away part-paid. Between and inside them, at random moments: the next "StartPay" (greeted or
// not, a new code or the same one again, from either host, also while the last payment is still
// completing), a "ShowMessage" alone or before a "StartPay" that cannot be taken, the car park's
// acknowledgements on time, late, never, twice or stray, a report lost on its way, coins dropped
// in bursts whose reports join in one read, a coin just after the close, a coin on its way as the
// close's "off" goes out, notes, Taiwan Pay results on time, late or refused, a card tapped late
// or never, the link cut (also while the change is paid, so its message cannot go out live), the
// ReSend folders unwritable, a stop asked for, a kill (the station starts again on what its disk
// held), also while a credit-card sale or a Taiwan Pay order is out, with a coin around the new
// start. Besides: the framed validator's enquiry at random moments and in a stop (answered closed
// whenever no payment takes money); tokens, an hours token in the coins' hold-off; two coin
// reports waiting at the port as the fee is reached with a third coin in the path; the 10-dollar
// line stuck at a payment's off (reports of one or of nine coins no one put in); a coin reported
// at idle, alone or inside noise; the operator's hardware test between payments; noise on an
// idle coin line, then a payment's coins on that line; a coin or a token at the port just before
// another car's fee; an NRI coin posted with a kill in the same millisecond.
// At the end the link and the folders are healed and the station is left to drain.
//
// Then the money must add up, seen from outside the station:
// - every coin or note a device took is credited to exactly one payment (its money message, sent
//   or kept in the error log) or written down as taken and not credited with its payment;
// - every payment that took money reaches the car park (live or by replay) under its own code
//   with what it took (the live report counts up to the fee, the stored one all of it), or is
//   written down as uncertain; a report never says a payment that took money took nothing;
// - every Taiwan Pay or card charge is reported for its payment or written down as uncertain;
// - the change a payment is owed is what was reported paid plus what was written down short (a
//   coin after the close is owed back whole), and the hoppers or the changer paid what was
//   reported; every change message reaches the car park, also one that could not go out live;
// - nothing stays in ReSend or open in PayOpen once the station has drained;
// - every token is counted (its money message, or its hours' discount report) or written down;
//   a stuck line's coins are paid back only within the bound (two coins past the honest ones
//   around its off), the rest written down with their worth, as a coin at idle is;
// - a read refused, a coin past an off's path or with no payment open, or a coin written down as
//   noise, only on the line a road made faulty and in that road's time: every other is honest;
// - money at the port just before another car's fee is the money of the payment on the screen;
// - no device that takes money is left on, nor the framed validator's channels open, when the
//   station ends its program after a stop or rests at the end.
//
// A run that breaks one prints its seed and a short trace of what happened when, so it can be
// replayed alone: PAYSTATION_INTERLEAVE_SEED=N PAYSTATION_INTERLEAVE_RUNS=1 (the seed is played on
// each site; add --gtest_filter='*InterleaveRuns*Hoppers' or '*Changer'). A longer series:
// PAYSTATION_INTERLEAVE_RUNS (runs per site) and PAYSTATION_INTERLEAVE_THREADS (threads).
// PAYSTATION_INTERLEAVE_KEEP_GOING=1 plays the whole series and lists every failing seed with
// what it broke instead of stopping at the first; PAYSTATION_INTERLEAVE_DUMP=1 adds each failing
// run's trace to that list, =2 also the error log and everything the car park got.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <numeric>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cash/cf7000_changer.h"
#include "cash/token_acceptor.h"
#include "core/conversions.h"
#include "core/text_file.h"
#include "platform/sim/sim_platform.h"
#include "reporting/reporting.h"
#include "server/server_link.h"
#include "sim/credit_card_terminal_sim.h"
#include "sim/note_validator_sim.h"
#include "sim/qr_scanner_sim.h"
#include "station/kiosk_window.h"
#include "support/cash_site.h"
#include "support/check_regex.h"
#include "support/payment_story.h"
#include "ui/customer_interface.h"
#include "ui/touch_keypad.h"

namespace ps::test {
namespace {

namespace fs = std::filesystem;

constexpr unsigned kInterleaveSeed = 20261213;
// The short series ctest plays on every build; longer ones are asked for with the variables above.
constexpr int kRunsInCi = 300;
constexpr int kThreadsInCi = 2;
constexpr int kNoteCom = 8;
constexpr int kScannerCom = 20;
constexpr int kCardCom = 6;
constexpr int kTWPayPort = 9898;
const std::string kSiteIni =
    "OpenPaperCoin=1\nPaperCoinCom=8\n"
    "QRCode_Com=20\nStationID=S01\nTWPayIP=twpay-host\nCCCom=6\n";
const char* const kLiveReports[] = {"PayInfo", "PayInfo3", "PayInfoIPass", "PayInfoCCC"};
const char* const kStoredReports[] = {"PayInfo2", "PayInfoIPass2"};

int EnvInt(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v && std::atoi(v) > 0 ? std::atoi(v) : fallback;
}

// The amount of each match of the pattern's first group.
std::vector<int> Amounts(const std::string& text, const std::string& pattern) {
    std::vector<int> amounts;
    const CheckRegex re(pattern);
    for (auto it = CheckMatches(text.begin(), text.end(), re); it != CheckMatches(); ++it)
        amounts.push_back(std::stoi((*it)[1]));
    return amounts;
}

int Matches(const std::string& text, const std::string& pattern) {
    const CheckRegex re(pattern);
    int n = 0;
    for (auto it = CheckMatches(text.begin(), text.end(), re); it != CheckMatches(); ++it) ++n;
    return n;
}

int Sum(const std::string& text, const std::string& pattern) {
    const auto amounts = Amounts(text, pattern);
    return std::accumulate(amounts.begin(), amounts.end(), 0);
}

// Every total that some of the amounts make (none of them: 0).
std::vector<int> SubsetSums(const std::vector<int>& amounts) {
    std::vector<int> sums{0};
    for (int a : amounts) {
        const size_t n = sums.size();
        for (size_t i = 0; i < n; ++i) sums.push_back(sums[i] + a);
    }
    return sums;
}

// A regular expression that matches the text as it is.
std::string Quoted(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) out += '\\';
        out += c;
    }
    return out;
}

int Number(const std::string& field) {
    return field.empty() ? 0 : static_cast<int>(Val(field));
}

// Roads and checks held out of the default series until their faults are mended: each is played
// only with PAYSTATION_INTERLEAVE_OPEN_ROADS=1 (or the road's own name as its value). A mend puts
// its road back by taking its line out of this table. Each line: the road, its open fault, a seed
// that shows it (with the switch on).
struct HeldOutRoad {
    const char* road;
    const char* fault;
    unsigned seed;
    const char* metAs = "";  // the roads the series counts that hold these words
};
// None is held out now: every road the runs know is in the default series.
constexpr std::array<HeldOutRoad, 0> kHeldOut{};

// Whether the series plays a road held out above.
bool PlaysHeldOut(std::string_view road) {
    const char* v = std::getenv("PAYSTATION_INTERLEAVE_OPEN_ROADS");
    if (!v) return false;
    const std::string_view given(v);
    return given == "1" || given == "all" || given.find(road) != std::string_view::npos;
}

// One payment as the car park opens it and the driver means to pay it.
struct Payment {
    enum class Plan { Cash, CashThenTWPay, TWPay, CashThenCard, Card, WalksAway, Nothing };
    std::string code;
    int fee = 0;
    bool central = true;
    bool greeted = true;
    bool again = false;  // the same code as the payment before it (the car park repeats itself)
    Plan plan = Plan::Cash;
};

const char* PlanName(Payment::Plan p) {
    switch (p) {
        case Payment::Plan::Cash:
            return "cash";
        case Payment::Plan::CashThenTWPay:
            return "cash then Taiwan Pay";
        case Payment::Plan::TWPay:
            return "Taiwan Pay";
        case Payment::Plan::CashThenCard:
            return "cash then credit card";
        case Payment::Plan::Card:
            return "credit card";
        case Payment::Plan::WalksAway:
            return "cash, walks away part-paid";
        case Payment::Plan::Nothing:
            return "pays nothing";
    }
    return "";
}

// The kinds of site, each a set of devices that take money; all have a note validator, the
// scanner and the card terminal:
// - coin acceptors with change hoppers and the single-byte note validator;
// - the CF7000 changer, which takes the coins and pays the change itself, and the single-byte
//   note validator;
// - coin acceptors with change hoppers, the framed note validator (which asks for its channels
//   with its enquiry) and the token acceptor, in the money mode or the hours mode by the seed;
// - the NRI coin validator behind its library, which pays the change too, and the single-byte
//   note validator.
enum class Site { Hoppers, Changer, FramedTokens, Nri };

constexpr int kTokenCom = 13;
const std::string kThreeInPath =
    "two reports waiting as the fee is reached, a third coin in the path";
const std::string kNoiseThenCoins = "noise on an idle coin line, then a payment's coins on it";
const std::string kNoiseWithCoinThenCoins =
    "noise with a coin report on an idle coin line, then a payment's coins on it";
const std::string kCoinBeforeFee = "a coin written just before another car's fee";
const std::string kHopperLate = "a hopper that confirms its orders late";
const std::string kTokenBeforeFee = "a token written just before another car's fee";
const std::string kNriCoinAtKill = "an NRI coin posted with a kill in the same millisecond";
constexpr int kTokenMoney = 10;
const std::string kFramedIni =
    "IsICTPaper=0\nCUN_Param0=0\nCUN_Param1=1\nCUN_Param2=1\n"
    "CUN_Param3=1\nCUN_Param4=1\nCUN_Param5=1\n";

// A token site plays the hours mode on even seeds, the money mode on odd ones.
bool HoursTokens(Site kind, unsigned seed) {
    return kind == Site::FramedTokens && seed % 2 == 0;
}

CashSiteOptions SiteOptions(Site kind, unsigned seed) {
    CashSiteOptions o{.extraIni = kSiteIni,
                      .extraPorts = {kNoteCom, kScannerCom, kCardCom},
                      .secondHost = "second-host"};
    if (kind != Site::FramedTokens) o.extraIni += "IsICTPaper=1\n";
    switch (kind) {
        case Site::Hoppers:
            break;
        case Site::Changer:
            o.serialAcceptors = false;
            o.changer = true;
            break;
        case Site::FramedTokens: {
            o.extraIni += kFramedIni + "CoinCom4=" + std::to_string(kTokenCom) + "\n";
            o.extraIni += HoursTokens(kind, seed)
                              ? "TokenMode=0\nTokenHour=2\nTokenMaxHour=4\n"
                              : "TokenMode=1\nTokenMoney=" + std::to_string(kTokenMoney) +
                                    "\nTokenMaxMoney=30\n";
            o.extraPorts.push_back(kTokenCom);
            break;
        }
        case Site::Nri:
            o.serialAcceptors = false;
            o.extraIni += "EnNRI=1\n";
            break;
    }
    return o;
}

// One run: the site, the plan drawn from the seed, and what the world saw happen.
struct InterleaveRun {
    InterleaveRun(Site kind, unsigned seed)
        : kind(kind), seed(seed), rng(seed), site(SiteOptions(kind, seed)) {
        if (kind == Site::FramedTokens) {
            framed.emplace(site.line(kNoteCom));
            tokens.emplace(site.line(kTokenCom), site.st.loop(), 1);
        } else {
            ict.emplace(site.line(kNoteCom));
        }
        hoursTokens = HoursTokens(kind, seed);
        if (hoursTokens) {
            // The car park acknowledges the discount report as it does the cash report.
            site.server.on("PayInfo3", [](const auto&) {
                return std::vector<std::string>{"RePayInfo?0?15?X?OK"};
            });
        }
        if (kind == Site::Nri) station().kiosk().ShowMainScreen();
    }

    Site kind;
    unsigned seed;
    std::mt19937 rng;
    CashSite site;
    // The note validator: the single-byte one, or the framed one on the token site.
    std::optional<sim::IctValidator> ict;
    std::optional<sim::FramedValidator> framed;
    int64_t lastFramedNoteAt = INT64_MIN / 2;
    // The token acceptor (its reports have the coin acceptors' form), counting tokens.
    std::optional<sim::CoinAcceptor> tokens;
    bool hoursTokens = false;
    int notesStacked() { return ict ? ict->amountStacked() : framed->amountStacked(); }
    SimCoinMachine& nri() { return site.st.platform.coinMachine(); }
    int nriTook = 0;  // the NRI validator keeps no count of its own
    // The roads this run met, each as often as it met it (summed over the series).
    std::map<std::string, int> roads;
    void met(const std::string& road) { ++roads[road]; }
    sim::SimDeviceLine scannerLine{site.line(kScannerCom)};
    sim::QrScanner scanner{scannerLine};
    sim::CarParkServer twHost{site.st.platform};
    sim::CreditCardTerminal terminal{site.line(kCardCom)};
    // Each sale request with the payment on the screen when it was asked; the terminal's
    // charges, by pay code.
    std::vector<std::pair<std::string, int>> cardRequests;
    std::map<std::string, int> cardCharged;
    int cardChargesSeen = 0;
    TempDir disk;

    std::vector<Payment> payments;
    std::vector<int> finished;  // the driver of each payment is done
    std::vector<std::string> trace;
    std::vector<std::string> violations;

    // The world's side of the money.
    int coinsTaken0 = 0, notesTaken0 = 0, paidOut0 = 0, tokensTaken0 = 0;
    std::map<std::string, int> twCharged;  // by pay code
    std::map<std::string, int> sessions;   // StartPays sent, by pay code
    int stopsAsked = 0, kills = 0, restarts = 0;
    // How many messages each host had when the station started again: a report before it left
    // open is never answered by a query after it.
    std::map<const sim::CarParkServer*, std::vector<size_t>> restartMarks;

    // The station's life: killed (or exited after a stop) and not started again yet.
    bool dead = false;
    bool stopPending = false;
    bool starting = false;  // a new start's load is under way (the world goes on inside it)
    int64_t stopAskedAt = 0;
    int64_t restartAt = 0;
    int images = 0;
    // Reports the link lost on their way: the car park never had them (host, message index).
    std::set<std::pair<const sim::CarParkServer*, size_t>> lost;
    // Acknowledgements the car park still owes (one that will never come counts for good). An
    // acknowledgement carries no pay code: one that comes while a report waits is that report's
    // to the station, so a stray one is sent only while the car park owes none.
    static constexpr int kNever = 1000000;
    int ackDebt = 0;
    // When the last stray acknowledgement went out: a report the station sends before that stray
    // reaches it crosses it on the wire, and the stray answers that report as well as any answer.
    int64_t strayAtMs = -1;
    // The car park's answers: while healing, every report is acknowledged on time.
    bool healing = false;
    bool linkCut = false;
    bool folderOff = false;
    int generation = 0;  // bumped by each kill: answers meant for the dead station are lost
    // Kills, link cuts and connections the car park broke so far, and the replays whose answer
    // one of them may have taken (the station killed or the link broken while its "RePayInfo2"
    // was on its way): the station cannot tell such a replay from one the car park never had, so
    // it rightly replays it once more.
    int interruptions = 0;
    std::map<std::string, int> replayAnswersLost;

    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
    bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; }
    // The roads added since the first sites were played draw apart from the run's own draws, and
    // a replay of an interleaving found before them plays without them: it plays as it was found.
    bool allRoads = true;
    std::mt19937 roadRng{seed * 2246822519u + 11u};
    int rpick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(roadRng); }
    bool rchance(double p) { return std::uniform_real_distribution<double>(0, 1)(roadRng) < p; }
    // Idle noise before a payment's coins, money on its way as another car's fee comes, and the
    // NRI coin at a kill draw apart again: the roads before them play as they did.
    std::mt19937 laterRng{seed * 2654435769u + 29u};
    int lpick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(laterRng); }
    bool lchance(double p) { return std::uniform_real_distribution<double>(0, 1)(laterRng) < p; }
    // A hopper that confirms each order of a payment only after the station's wait for it
    // draws apart again.
    std::mt19937 lateRng{seed * 69069u + 3u};
    void hoppersConfirmLate() {
        for (sim::ChangeHopper* h : {site.hopper10.get(), site.hopper5.get()}) {
            if (!h) continue;
            const bool late = std::uniform_real_distribution<double>(0, 1)(lateRng) < 0.05;
            const int ms = std::uniform_int_distribution<int>(5400, 9500)(lateRng);
            h->setConfirmAfter(late ? ms : 0);
            if (!late) continue;
            note(kHopperLate);
            met(kHopperLate);
        }
    }
    SimEventLoop& loop() { return site.st.loop(); }

    // A change message that cannot go out live: now and then the link goes the moment a payment's
    // change is being paid. Drawn apart from the run's own draws, so a seed plays its world as
    // before.
    std::mt19937 payoutRng{seed * 2654435761u};
    bool cutWhilePaying = false;
    // Each coin report reaches the port up to 45 ms after the acceptor sent it (a USB adapter and
    // a loaded machine), and reports that join in one read come at the acceptor's top pace while
    // the station is busy: an honest line all the same. Drawn apart too.
    std::mt19937 handOnRng{seed * 40503u + 7u};
    void holdReportsBack() {
        for (sim::CoinAcceptor* a : {site.coin10.get(), site.coin50.get(), site.coin1.get()}) {
            if (!a) continue;
            a->setHandOn(
                [this] { return std::uniform_int_distribution<int64_t>(0, 45)(handOnRng); });
        }
    }
    void watchPayouts() {
        loop().afterEachEvent([this] {
            closeTokenWindows();
            if (!cutWhilePaying || dead || starting || linkCut) return;
            Cash& cash = station().cash();
            const bool paying =
                kind == Site::Changer ? !cash.cf7000().mCF7000Cmd().empty() : cash.hopperBusy();
            if (!paying) return;
            cutWhilePaying = false;
            note("the link goes while the change is paid");
            cutLink(std::uniform_int_distribution<int>(2000, 30000)(payoutRng));
        });
    }
    Station& station() { return site.station(); }
    fs::path home() { return station().home(); }

    void note(const std::string& what) {
        const int64_t ms = loop().monotonicMs();
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "%7.2fs ", static_cast<double>(ms) / 1000.0);
        trace.push_back(stamp + what);
    }

    // An action of the world at a moment of the run; it runs between any two events of the
    // station, also inside one of its waits.
    void at(int64_t delayMs, std::function<void()> fn) {
        loop().scheduleIn(std::max<int64_t>(delayMs, 0), std::move(fn));
    }

    // The roads that make a line's own faults (a line stuck at an off, noise or a forced report
    // on an idle line): each excuses what the station refuses or writes down on that line only,
    // from the road's first byte to a while after its last (the station handles what it read
    // then up to the next start, where a kill came in between). Every other line is honest.
    struct LineWindow {
        std::string port;  // "MSComm1"
        int64_t fromMs = 0;
        int64_t toMs = INT64_MAX;  // open while the road still plays
        int64_t slackMs = kWindowSlackMs;
        // A road at idle: what the line sends from the next fee on is that payment's driver's,
        // once the road's last byte has had the gap that ends a report.
        std::optional<int64_t> idleUntilFee;
    };
    static constexpr int64_t kWindowSlackMs = 10000;
    static constexpr int64_t kReportGapEndsMs = 1500;
    std::vector<LineWindow> lineWindows;
    int64_t diedAt = INT64_MIN / 2;
    std::vector<int64_t> deaths;
    const DateTime startedAt = loop().now();
    const int64_t startedAtMs = loop().monotonicMs();
    static std::string PortOfCom(int com) {
        return com == 1 ? "MSComm1" : com == 2 ? "MSComm5" : "MSComm9";
    }
    size_t openWindow(int com) {
        LineWindow w;
        w.port = PortOfCom(com);
        w.fromMs = loop().monotonicMs();
        lineWindows.push_back(w);
        return lineWindows.size() - 1;
    }
    void closeWindow(size_t i, int64_t atMs) { lineWindows[i].toMs = atMs; }
    void closeIdleWindowsAtAFee() {
        const int64_t now = loop().monotonicMs();
        for (LineWindow& w : lineWindows) {
            if (!w.idleUntilFee || (w.toMs != INT64_MAX && w.toMs + w.slackMs <= now)) continue;
            w.toMs = std::max(now, *w.idleUntilFee + kReportGapEndsMs);
            w.slackMs = 0;
            w.idleUntilFee.reset();
        }
    }
    // A start after a kill inside a window (or just after it) handles what the killed station
    // read there: the window lasts up to that start.
    void windowsOverAStart() {
        for (LineWindow& w : lineWindows)
            if (w.fromMs <= diedAt && w.toMs != INT64_MAX && w.toMs + w.slackMs >= diedAt)
                w.toMs = std::max(w.toMs, loop().monotonicMs());
    }
    // The run's clock of a time of day in the error log (its first millisecond).
    int64_t msOfLogTime(int h, int m, int s) const {
        const int64_t startSec = startedAt.hour * 3600 + startedAt.minute * 60 + startedAt.second;
        return (h * 3600 + m * 60 + s - startSec) * 1000 + startedAtMs - startedAt.millisecond;
    }
    // Whether a line of the error log is about a line a road made faulty, in that road's time: a
    // sum of a minute's refusals by the time its first read was refused, any other by its own.
    bool excused(const std::string& logLine) const {
        static const CheckRegex port("(MSComm\\d+)");
        static const CheckRegex since("since (?:\\d{4}/\\d\\d/\\d\\d )?(\\d\\d):(\\d\\d):(\\d\\d)");
        static const CheckRegex own("^(\\d\\d):(\\d\\d):(\\d\\d)");
        std::smatch p, t;
        if (!std::regex_search(logLine, p, port)) return false;
        if (!std::regex_search(logLine, t, since) && !std::regex_search(logLine, t, own))
            return false;
        const int64_t at = msOfLogTime(std::stoi(t[1]), std::stoi(t[2]), std::stoi(t[3]));
        return inARoadsTime(p[1].str(), at, at + 999);
    }
    // Whether a road made the line faulty at some moment from fromMs to toMs.
    bool inARoadsTime(const std::string& port, int64_t fromMs, int64_t toMs) const {
        return std::any_of(lineWindows.begin(), lineWindows.end(), [&](const LineWindow& w) {
            return w.port == port && toMs >= w.fromMs &&
                   (w.toMs == INT64_MAX || fromMs <= w.toMs + w.slackMs);
        });
    }

    int changerTook = 0;  // the changer keeps no count of its own
    int coinsTaken() {
        if (kind == Site::Changer) return changerTook;
        if (kind == Site::Nri) return nriTook;
        return site.coin10->amountTaken() + site.coin50->amountTaken() + site.coin1->amountTaken();
    }
    int tokensTaken() { return tokens ? tokens->coinsTaken() : 0; }
    bool serialAcceptors() { return site.coin10 != nullptr; }
    // Coins a device reported while the station was dead, not yet started, or ending its program
    // after a stop (its line not open): the report reached no station, so no code could credit
    // it. A station closes its money lines only in the unload that ends it; a running station
    // that closed a line otherwise would still answer for what that line reports.
    int unheard = 0, unheardTokens = 0;
    bool noStationListens() const { return dead || starting || stopPending; }
    void watchUnheard() {
        auto watch = [this](int com, std::function<int(const std::string&)> money) {
            site.line(com).onUnheard([this, money](const std::string& bytes) {
                const int m = noStationListens() ? money(bytes) : 0;
                if (m == 0) return;
                unheard += m;
                note("a coin report of " + std::to_string(m) + " reaches no station");
            });
        };
        if (kind == Site::Changer) {
            watch(4, [](const std::string& b) {
                static const int value[4] = {5, 10, 50, 50};
                return b.size() > 4 && b.starts_with(std::string("\x00\x10\x80\x03", 4))
                           ? value[b[4] & 3]
                           : 0;
            });
            return;
        }
        // A framed validator left open by a killed station stacks a note by itself: its report
        // (an eleven-byte frame, the note's index times 8 at position 5) may reach no station.
        if (framed) {
            watch(kNoteCom, [](const std::string& b) {
                static const int notes[8] = {0, 100, 200, 500, 1000, 2000, 0, 0};
                int m = 0;
                for (size_t at = b.find("\x02\x0B"); at != std::string::npos && at + 11 <= b.size();
                     at = b.find("\x02\x0B", at + 11))
                    m += notes[(static_cast<uint8_t>(b[at + 5]) >> 3) & 7];
                return m;
            });
        }
        if (kind == Site::Nri) return;
        for (const auto& [com, value] : {std::pair{1, 10}, std::pair{2, 50}, std::pair{3, 1}})
            watch(com, [value](const std::string& b) { return value * Sum(b, "CA(\\d)"); });
        if (!tokens) return;
        site.line(kTokenCom).onUnheard([this](const std::string& bytes) {
            const int n = noStationListens() ? Sum(bytes, "CA(\\d)") : 0;
            if (n == 0) return;
            unheardTokens += n;
            note("a report of " + std::to_string(n) + " token(s) reaches no station");
        });
    }
    // A coin already on its way as an "off" goes out (the close's, the completion's, the
    // countdown's end): the device reports it a moment later, its intake off by then.
    void dropCoinsInTheOff() {
        // took(ms): the device took a coin still in its checking, reported ms from now (within
        // the time an acceptor takes to check one); false where its pace could not have let it in.
        auto inTheOff = [this](std::string what, int value, std::function<bool(int64_t)> took) {
            return [this, what, value, took](bool on) {
                // A payment's own "off" (its close, its completion, its countdown's end), while
                // its driver is greeted at the screen: an ungreeted payment's screen may go back
                // to idle at once, and a coin then is nobody's, as the station writes it down.
                if (on || dead || starting || !chance(0.15) ||
                    station().screen()["Lab_ID"].caption().empty() || !station().state().gIsPaying)
                    return;
                const int64_t ms = pick(0, 120);
                if (!took(ms)) return;
                note("a " + what + " coin on its way as the \"off\" goes out, reported " +
                     std::to_string(ms) + " ms later");
                if (kind == Site::Changer) changerTook += value;
            };
        };
        if (kind == Site::Changer) {
            // A 10-dollar coin into the cash box.
            site.changer->onAccepting(inTheOff(
                "10", 10, [this](int64_t ms) { return site.changer->tookOnItsWay(1, ms); }));
            return;
        }
        if (kind == Site::Nri) return;
        const std::pair<sim::CoinAcceptor*, int> acceptors[] = {
            {site.coin10.get(), 1}, {site.coin50.get(), 2}, {site.coin1.get(), 3}};
        for (const auto& [acceptor, com] : acceptors) {
            const int value = com == 1 ? 10 : com == 2 ? 50 : 1;
            auto onItsWay = inTheOff(std::to_string(value), value,
                                     [acceptor](int64_t ms) { return acceptor->tookOnItsWay(ms); });
            acceptor->onAccepting([this, com, onItsWay](bool on) {
                if (com == 1) tenDollarLine(on);
                onItsWay(on);
            });
        }
        if (!tokens) return;
        // No driver is at the station in the hardware test: its tokens are the operator's.
        tokens->onAccepting([this](bool on) {
            if (on || dead || starting || testing || !rchance(0.1)) return;
            const int64_t ms = rpick(0, 120);
            if (tokens->tookOnItsWay(ms))
                note("a token on its way as the \"off\" goes out, reported " + std::to_string(ms) +
                     " ms later");
        });
    }

    // The coins the serial acceptors had taken, sampled as the run goes: how many a line could
    // honestly report around an "off".
    std::vector<std::pair<int64_t, int>> takenSamples;
    int coinsTakenBefore(int64_t ms) {
        int n = coinsTaken0;
        for (const auto& [t, taken] : takenSamples) {
            if (t > ms) break;
            n = taken;
        }
        return n;
    }

    // Two reports at the port as the fee is reached, a third coin in the path: the driver drops
    // the 50 that reaches the fee while the 10-dollar acceptor has sent two reports, one a gap
    // after the other, that the station reads together once busy no more, and has a third coin
    // in its checking as the "off" goes out. Each is an honest coin, credited or paid back.
    // Only once the acceptor's last report is at the port: one still on the wire is a coin of
    // the path, and the two taken behind it would make three should another road's "off" come
    // before they are reported.
    struct ThreeInPath {
        std::string code;
        int64_t armedAt = 0;
        int64_t lastSentAt = 0;
        int tensCredited = 0;       // the 10-dollar coins' messages since
        bool waitingAtFee = false;  // both reports sent and unread as the 50 was credited
    };
    std::optional<ThreeInPath> threeInPath;
    int dropThreeInThePath(int index, int due) {
        sim::CoinAcceptor& fifty = *site.coin50;
        sim::CoinAcceptor& ten = *site.coin10;
        const int64_t now = loop().monotonicMs();
        if (dead || starting || due <= 0 || due > 50 || !fifty.accepting() || !ten.accepting() ||
            now < fifty.nextCoinAtMs() || now < ten.nextCoinAtMs() ||
            now < ten.lastReportAtPortMs())
            return -1;
        fifty.insert(1);
        // Sent after the 50's report and before the close's "off", read after the 50's.
        ten.takeWithReportsTogether(2, rpick(150, 220));
        threeInPath = ThreeInPath{payments[index].code, now, ten.lastTogetherSentMs()};
        note(
            "driver drops the 50 that reaches the fee, the 10-dollar acceptor's two reports on "
            "their way to the port, sent by " +
            std::to_string(ten.lastTogetherSentMs() - now) + " ms from now");
        return 70;
    }

    // A line stuck at the off: from the "off" of a payment's close on, the 10-dollar acceptor's
    // line sends a report of one or of nine coins every 50 to 60 ms for a few seconds, coins no
    // one put in. The station pays back at most the two coins an acceptor told off has in its
    // path beyond what the line may have sent before the off; the rest it writes down with their
    // worth as a faulty line's.
    bool stuckArmed = false;
    bool stuckRunning = false;
    std::pair<int64_t, int> lastStuckReport;  // when the stuck line sent its last report, its worth
    int phantom = 0;  // the worth of the stuck line's reports a station heard
    struct StuckOff {
        std::string code;
        int64_t offAt = 0;
        int honestFrom = 0;  // the coins the acceptors had taken 2 s before the off
        int honestTo = 0;    // ... and once the line came right
        int toldAfter = 0;   // coin money the car park was told for the payment after the off
        // The off's bound ends at the acceptor's next on; what the station read just before that
        // on is still held to it, though handled after. So its coins are counted up to the
        // acceptor's next off (which opens a bound of its own), the on's own payment's coins
        // allowed for where that payment has the off's code (a session of the same code again,
        // also one the car park sent while this payment was open, which the station opens only
        // after this off).
        int paidBackBefore = 0;
        bool onSeen = false;
        bool onForItsCode = false;  // the screen showed the off's code as the acceptor went on
        int takenAtOn = 0;
        int honestAfterOn = 0;  // the coins the acceptors took from that on to the next off
        // A report the line sent in the very moment of that on, before it: it reaches the port
        // only after the station's read just before the on, so the on's payment takes it as a
        // coin of its own, as it takes any report read after its on.
        int sentWithTheOn = 0;
        std::optional<int> paidBackByCut;
        // The starts of the station before the acceptor's next on: each start's own off opens a
        // bound of its own for what the stopped station left of the line (its reads not yet
        // handled, also once the line has come right).
        int startsAfter = 0;
    };
    int paidBackSoFar(const std::string& code) {
        return Sum(ReadBig5(ErrorLogPath(home(), loop().now())),
                   "coin after acceptance off, not credited: " + Quoted(code) + " (\\d+)");
    }
    std::vector<StuckOff> stuckOffs;
    void tenDollarLine(bool on) {
        if (on) {
            const bool raced = stuckRunning && lastStuckReport.first == loop().monotonicMs();
            if (raced) note("the stuck line's last report went out as the \"on\" did");
            if (stuckRunning) stopStuckLine("the 10-dollar acceptor is switched on again");
            for (StuckOff& o : stuckOffs) {
                if (o.onSeen) continue;
                o.onSeen = true;
                o.onForItsCode = station().screen()["Lab_ID"].caption() == o.code;
                o.takenAtOn = coinsTaken();
                if (raced) o.sentWithTheOn = lastStuckReport.second;
            }
            return;
        }
        // Before a coin on its way at this off is taken: it is this off's, none of the last's.
        for (StuckOff& o : stuckOffs) {
            if (!o.onSeen || o.paidBackByCut) continue;
            o.paidBackByCut = paidBackSoFar(o.code);
            if (o.onForItsCode) o.honestAfterOn = coinsTaken() - o.takenAtOn;
        }
        const int64_t now = loop().monotonicMs();
        // A third coin only behind the two reports already sent: an off that came before them
        // (another road closed the payment first) finds two coins in the path, all it can hold.
        if (threeInPath && now - threeInPath->armedAt < 1500 && threeInPath->lastSentAt <= now &&
            !dead && !starting) {
            const int64_t ms = rpick(10, 120);
            if (site.coin10->tookOnItsWay(ms)) {
                note("a third 10 coin in the path as the \"off\" goes out, reported " +
                     std::to_string(ms) + " ms later");
                if (threeInPath->waitingAtFee) met(kThreeInPath);
            }
        }
        threeInPath.reset();
        const std::string& shown = station().screen()["Lab_ID"].caption();
        if (!stuckArmed || stuckRunning || dead || starting || shown.empty() ||
            !station().state().gIsPaying)
            return;
        // Stuck at a payment's close: the noise before this payment makes the line's own faults,
        // whose off is no close.
        if (noisyLine && noisyLine->com == 1 && noisyLine->code == shown) return;
        stuckArmed = false;
        stuckRunning = true;
        stuckWindow = openWindow(1);
        const int digit = rchance(0.5) ? 9 : 1;
        stuckOffs.push_back({.code = shown,
                             .offAt = now,
                             .honestFrom = coinsTakenBefore(now - 2000),
                             .paidBackBefore = paidBackSoFar(shown),
                             .paidBackByCut = std::nullopt});
        met("a line stuck at the off");
        note("the 10-dollar acceptor's line is stuck at the off: \"CA" + std::to_string(digit) +
             "\" every 50-60 ms");
        stuckLine(now + rpick(1000, 6000), digit);
    }
    void stuckLine(int64_t until, int digit) {
        if (!stuckRunning) return;
        if (dead || starting || loop().monotonicMs() >= until)
            return stopStuckLine(dead || starting ? "the station is down" : "its time is up");
        site.line(1).send("CA" + std::to_string(digit) + "\r");
        phantom += digit * 10;
        lastStuckReport = {loop().monotonicMs(), digit * 10};
        at(rpick(50, 60), [this, until, digit] { stuckLine(until, digit); });
    }
    size_t stuckWindow = 0;
    void stopStuckLine(const char* why) {
        stuckRunning = false;
        closeWindow(stuckWindow, loop().monotonicMs());
        stuckOffs.back().honestTo = coinsTaken();
        note(std::string("the 10-dollar acceptor's line comes right: ") + why);
    }

    int paidOut() {
        if (kind == Site::Changer) return site.changer->amountPaid();
        if (kind == Site::Nri) {
            int cents = 0;
            for (int32_t c : nri().payouts()) cents += c;
            return cents / 100;
        }
        return site.hopper10->amountPaid() + site.hopper5->amountPaid();
    }

    // The car park acknowledges a live report: on time, late, not at all, or twice. It answers
    // on the connection the report came in on, as a server answers a request: an answer to a
    // connection the link lost since goes with it.
    void acknowledge(sim::CarParkServer& host, const std::vector<std::string>& f) {
        const std::string ack = sim::CarParkServer::payInfoAnswer(f);
        const std::string what = f.size() > 1 ? f[0] + " " + f[1] : f[0];
        const size_t connection = host.receivingConnection();
        if (healing) {
            at(50, [&host, ack, connection] { host.sendOn(connection, ack); });
            return;
        }
        const int kind = pick(0, 19);
        const int gen = generation;
        auto later = [this, &host, ack, gen, what, connection](int ms, const char* how) {
            ++ackDebt;
            at(ms, [this, &host, ack, gen, what, how, connection] {
                --ackDebt;
                if (gen != generation) return;
                if (host.sendOn(connection, ack))
                    note(std::string("car park acknowledges ") + what + " (" + how + ")");
                else
                    note(std::string("car park's answer to ") + what + " (" + how +
                         ") goes with its connection, lost since");
            });
        };
        if (kind < 11) {
            later(pick(30, 400), "on time");
        } else if (kind < 15) {
            later(pick(3000, 15000), "late");
        } else if (kind < 17) {
            note("car park never acknowledges " + what);
            ackDebt += kNever;
        } else if (kind < 19 && !crossedAStray(host)) {
            // Lost with the link: the connection breaks as the report goes, so the car park
            // never has it nor anything after it on that connection (TCP loses no message in
            // the middle of a stream).
            note(what + " is lost on the way to the car park: the link breaks");
            ackDebt += kNever;
            lost.insert({&host, host.messages().size() - 1});
            // A replay that went just before it loses its answer with the connection too.
            at(0, [this, &host] {
                ++interruptions;
                host.dropConnections();
            });
        } else {
            later(pick(30, 400), "on time");
            later(pick(500, 9000), "again");
        }
    }

    // A report the car park receives while a stray acknowledgement may still be on its way to the
    // station went out before the station read the stray: the station takes the stray for its
    // answer (an answer names no payment), so losing that report is a fault the station cannot
    // see. The road plays the loss at any other moment.
    bool crossedAStray(const sim::CarParkServer& host) {
        return &host == &site.server && strayAtMs >= 0 &&
               loop().monotonicMs() - strayAtMs <= 2 * site.st.platform.net().latency();
    }

    void scriptHosts() {
        for (sim::CarParkServer* host : {&site.server, site.second.get()}) {
            for (const char* live : kLiveReports) {
                host->on(live, [this, host](const std::vector<std::string>& f) {
                    acknowledge(*host, f);
                    return std::vector<std::string>{};
                });
            }
            for (const char* stored : kStoredReports) {
                host->on(stored, [this, host](const std::vector<std::string>& f) {
                    host->sendLater("RePayInfo2?OK", 100);
                    const int before = interruptions;
                    const std::string code = f.size() > 1 ? f[1] : std::string();
                    at(150, [this, before, code] {
                        if (interruptions != before) ++replayAnswersLost[code];
                    });
                    return std::vector<std::string>{};
                });
            }
        }
        for (sim::CarParkServer* host : {&site.server, site.second.get()}) {
            host->onMessage([this](const std::string& m) {
                for (StuckOff& o : stuckOffs) {
                    const auto f = Fields(m);
                    if (f.size() > 2 && f[0] == "AddInsertCoinLog" && f[1] == o.code &&
                        !o.paidBackByCut)
                        o.toldAfter += Number(f[2]);
                }
                if (threeInPath && m.starts_with("AddInsertCoinLog?" + threeInPath->code + "?")) {
                    const auto f = Fields(m);
                    if (f.size() > 2 && f[2] == "10") ++threeInPath->tensCredited;
                    if (f.size() > 2 && f[2] == "50")
                        threeInPath->waitingAtFee = threeInPath->tensCredited < 2 &&
                                                    threeInPath->lastSentAt <= loop().monotonicMs();
                }
                for (const char* p : {"PayInfo", "AddInsertCoinLog", "AddCoinLog", "AddPaperCoin",
                                      "TW_Pay_RS_Result"}) {
                    if (m.starts_with(p)) {
                        note("station sends " + m);
                        break;
                    }
                }
            });
        }
        terminal.onRequest([this](int64_t amount) {
            const std::string code = station().screen()["Lab_ID"].caption();
            cardRequests.push_back({code, static_cast<int>(amount)});
            note("credit-card terminal asked for " + std::to_string(amount) + " with " + code +
                 " on the screen");
        });
        // The Taiwan Pay host charges the driver when it decides to answer with success.
        twHost.listen(kTWPayPort);
        twHost.on("TW_Pay_Order", [this](const std::vector<std::string>& f) {
            const std::string code = f.size() > 3 ? f[3] : "";
            const int amount = f.size() > 4 ? Number(f[4]) : 0;
            const std::string ok =
                "TW_Pay_RS_Result?x|x|" + std::to_string(amount) + "00|x|x|4001|交易成功|x";
            const int kind = pick(0, 19);
            const int gen = generation;
            auto answer = [this, gen, code](int ms, std::string text, std::string how) {
                at(ms, [this, gen, code, text, how] {
                    if (gen != generation) return;
                    note("Taiwan Pay host answers " + code + " (" + how + ")");
                    twHost.send(text);
                    // The driver sees the answer on the screen and leaves.
                    if (scanning.count(code)) {
                        const int index = scanning[code];
                        at(pick(300, 1500), [this, index] { finished[index] = 1; });
                    }
                });
            };
            if (kind < 14) {
                twCharged[code] += amount;
                note("Taiwan Pay order " + code + " " + std::to_string(amount) + ": charged");
                answer(pick(50, 3000), ok, "success");
            } else if (kind < 17) {
                twCharged[code] += amount;
                note("Taiwan Pay order " + code + " " + std::to_string(amount) + ": charged");
                answer(pick(8000, 20000), ok, "late success");
            } else if (kind < 19) {
                note("Taiwan Pay order " + code + ": refused");
                answer(pick(50, 2000), "TW_Pay_RS_Result?x|x|0|x|x|5001|餘額不足|x", "refusal");
            } else {
                note("Taiwan Pay order " + code + ": host silent, nothing charged");
            }
            return std::vector<std::string>{};
        });
    }

    // ---- The run's plan.

    void drawPayments() {
        const int n = pick(2, 4);
        for (int i = 0; i < n; ++i) {
            Payment p;
            p.again = i > 0 && chance(0.12);
            p.code = p.again ? payments.back().code
                             : "Q" + std::to_string(seed) + "x" + std::to_string(i);
            p.fee = p.again ? payments.back().fee : pick(2, 25) * 10 + (chance(0.2) ? 5 : 0);
            p.central = p.again ? payments.back().central : chance(0.85);
            p.greeted = chance(0.6);
            const int plan = pick(0, 23);
            p.plan = p.again     ? Payment::Plan::Nothing
                     : plan < 10 ? Payment::Plan::Cash
                     : plan < 13 ? Payment::Plan::CashThenTWPay
                     : plan < 15 ? Payment::Plan::TWPay
                     : plan < 18 ? Payment::Plan::CashThenCard
                     : plan < 20 ? Payment::Plan::Card
                     : plan < 23 ? Payment::Plan::WalksAway
                                 : Payment::Plan::Nothing;
            payments.push_back(p);
        }
    }

    // ---- The world's actions.

    void sendStartPay(const Payment& p) {
        sim::CarParkServer& host = p.central ? site.server : *site.second;
        const std::vector<std::string> f = {p.code, "61", "一般車", std::to_string(p.fee), "0",
                                            "1",    "0",  "0",      "2026/01/01 07:00:00"};
        note(std::string("StartPay ") + p.code + " fee " + std::to_string(p.fee) +
             (p.central ? " central" : " second host") + (p.greeted ? " greeted" : " ungreeted") +
             (p.again ? " (same code again)" : "") + ", " + PlanName(p.plan));
        ++sessions[p.code];
        closeIdleWindowsAtAFee();
        if (p.greeted) {
            host.startPayment("您好", f);
        } else {
            host.send(sim::CarParkServer::command("StartPay", f));
        }
    }

    // The driver drops one coin or note; the money the device took.
    int dropMoney() {
        const int which = pick(0, 19);
        // The operator's test holds the screen (a fee the station never got leaves it there): what
        // goes in is the test's, the operator's; the driver waits.
        if (testing && station().screen()["Lab_ID"].caption().empty()) {
            note("driver waits, the operator's hardware test holds the screen");
            return 0;
        }
        if (which < 3) {
            // The framed validator reports a stacked note again and again until it hears from
            // the station, and tells two notes of a kind apart by no more than their time: the
            // driver's next note waits until the last one's reports are over.
            if (framed && loop().monotonicMs() - lastFramedNoteAt < 2500) {
                note("driver waits to feed a 100 note, the validator still reports the last");
                return 0;
            }
            const bool taken = ict ? ict->insert(100) : framed->insert(100);
            if (taken && framed) lastFramedNoteAt = loop().monotonicMs();
            note(std::string("driver feeds a 100 note") + (taken ? "" : " (refused)"));
            if (taken && framed) met("a note into the framed validator");
            return taken ? 100 : 0;
        }
        if (tokens && which < 5) return dropToken();
        int n = 0, value = 0;
        if (kind == Site::Nri) {
            // The validator takes 5-, 10- and 50-dollar coins while it is on.
            value = which < 10 ? 50 : which < 18 ? 10 : 5;
            if (!dead && !starting && nri().accepting()) {
                nri().insertCoin(value * 100);
                nriTook += value;
                n = value;
                met("a coin into the NRI validator");
                // The library posts the coin and the process dies in the same millisecond: the
                // coin is on record once, whatever the station had done with it.
                if (allRoads && kills == 0 && !testing && lchance(0.01)) {
                    note("the NRI library posts a " + std::to_string(value) +
                         " coin, the station killed in the same millisecond");
                    met(kNriCoinAtKill);
                    kill();
                }
            }
        } else if (kind == Site::Changer) {
            // The changer takes 5-, 10- and 50-dollar coins.
            const int type = which < 10 ? 2 : which < 18 ? 1 : 0;
            value = type == 2 ? 50 : type == 1 ? 10 : 5;
            const bool toCashBox = chance(0.1);
            if (loop().monotonicMs() < site.changer->nextCoinAtMs()) {
                // The changer still checks the coin before: the driver's next waits at the slot.
                note("driver waits to drop a " + std::to_string(value) +
                     " coin, the changer still checks the last");
                return 0;
            }
            n = site.changer->insert(type, toCashBox) ? value : 0;
            changerTook += n;
        } else if (which == 18 && site.coin10->insertTwoWithReportsTogether()) {
            // Two 10-dollar coins whose reports reach the port together, in one read.
            note("driver drops two 10 coins, their reports joined in one read");
            return 20;
        } else {
            sim::CoinAcceptor* a = which < 10   ? site.coin50.get()
                                   : which < 19 ? site.coin10.get()
                                                : site.coin1.get();
            value = which < 10 ? 50 : which < 19 ? 10 : 1;
            // After noise on an idle line, the next payment's driver pays on that line.
            if (noisyLine && station().screen()["Lab_ID"].caption() == noisyLine->code) {
                a = noisyLine->com == 1 ? site.coin10.get() : site.coin50.get();
                value = noisyLine->com == 1 ? 10 : 50;
            }
            if (a->accepting() && loop().monotonicMs() < a->nextCoinAtMs()) {
                // The acceptor still checks the coin before: the driver's next waits at the slot.
                note("driver waits to drop a " + std::to_string(value) +
                     " coin, the acceptor still checks the last");
                return 0;
            }
            n = a->insert(1) * value;
            if (n > 0 && noisyLine && !noisyLine->paidOn &&
                station().screen()["Lab_ID"].caption() == noisyLine->code) {
                noisyLine->paidOn = true;
                met(noisyLine->coinInside ? kNoiseWithCoinThenCoins : kNoiseThenCoins);
            }
        }
        note("driver drops a " + std::to_string(value) + " coin" + (n ? "" : " (falls through)"));
        // In the hours mode a token now and then follows a coin within the coins' hold-off.
        if (n > 0 && hoursTokens && rchance(0.1)) at(rpick(150, 2500), [this] { dropToken(); });
        return n;
    }

    // The driver drops a token: in the money mode it takes its worth off the fee; in the hours
    // mode it grants free hours, or waits for the coins' hold-off to end when a coin went in
    // moments before.
    int dropToken() {
        // The acceptor checks one token at a time: the driver's next waits at the slot.
        if (tokens->accepting() && loop().monotonicMs() < tokens->nextCoinAtMs()) {
            note("driver waits to drop a token, the acceptor still checks the last");
            return 0;
        }
        if (dead || !tokens->insert(1)) {
            note("driver drops a token (falls through)");
            return 0;
        }
        note("driver drops a token");
        met(hoursTokens ? "an hours token" : "a money token");
        if (hoursTokens) {
            at(400, [this] {
                if (!dead && !starting &&
                    station().cash().tokenAcceptor().Timer_TokenHold().enabled())
                    met("an hours token in the coins' hold-off");
            });
        }
        return hoursTokens ? 0 : kTokenMoney;
    }

    // The driver pays toward `target` a coin at a time: in bursts (reports that join in one
    // read) or with pauses; then, for two means, scans a Taiwan Pay code.
    // True when the driver sees the fee of this payment on the screen.
    bool feeShown(int index) {
        return !dead && station().screen()["Lab_ID"].caption() == payments[index].code;
    }

    // The driver waits until the fee is shown (most do; some drop a coin at once), then acts;
    // after 15 s without it the driver leaves.
    void whenFeeShown(int index, std::function<void()> act, int waited = 0) {
        if (feeShown(index) || (waited == 0 && !dead && chance(0.08))) return act();
        if (waited >= 15) {
            note("driver of " + payments[index].code + " never sees the fee and leaves");
            finished[index] = 1;
            return;
        }
        at(1000,
           [this, index, act = std::move(act), waited] { whenFeeShown(index, act, waited + 1); });
    }

    enum class Then { Nothing, Scan, Card };

    void payCash(int index, int target, int done, Then then) {
        if (dead) {
            at(500, [=, this] { payCash(index, target, done, then); });
            return;
        }
        // Now and then, as the fee is nearly reached, three coins around the close.
        const Control& due = station().screen()["Lab_NeedPay"];
        int three = -1;
        if (allRoads && serialAcceptors() && !dead && feeShown(index) && rchance(0.35))
            three = dropThreeInThePath(index, Number(due.caption()));
        const int now = done + (three >= 0 ? three : dropMoney());
        const int gap = chance(0.3) ? pick(15, 150) : pick(300, 2500);
        if (now < target && station().cash().Timer2().enabled()) {
            at(gap, [=, this] { payCash(index, target, now, then); });
            return;
        }
        // The rest by Taiwan Pay or card, unless the coins already paid it all.
        if (then != Then::Nothing && now < payments[index].fee) {
            at(pick(500, 3000), [=, this] {
                if (then == Then::Scan) {
                    scan(index);
                } else {
                    payByCard(index);
                }
            });
            return;
        }
        // Now and then one more coin, around the moment the payment closes or just after.
        if (chance(0.2)) {
            at(pick(30, 2000), [this] {
                if (!dead) dropMoney();
            });
        }
        finished[index] = 1;
    }

    // The driver waits at the screen for the Taiwan Pay result, or a while when none comes.
    void scan(int index) {
        if (dead) {
            finished[index] = 1;
            return;
        }
        note("driver scans a Taiwan Pay code for " + payments[index].code);
        scanning[payments[index].code] = index;
        scanner.scan("TWP" + std::to_string(seed % 100000) + "N" + std::to_string(index));
        if (chance(0.15)) killWhileAnswerOut(false);
        at(25000, [this, index] { finished[index] = 1; });
        stopWhileAnswerOut();
    }
    std::map<std::string, int> scanning;  // the payment whose driver scanned, by pay code

    // The driver picks the credit card on the touch screen and taps the card a while later (or
    // never does); then waits for the result.
    void payByCard(int index) {
        if (dead) {
            finished[index] = 1;
            return;
        }
        const bool taps = chance(0.85);
        const int tapMs = pick(500, 6000);
        note("driver picks the credit card for " + payments[index].code +
             (taps ? ", taps it " + std::to_string(tapMs) + " ms later" : ", never taps it"));
        terminal.setApproving(taps, tapMs);
        station().ui().frm_Touch().Command_CCC_Click();
        // A coin comes around the new start only beside cash: a sale alone takes no payment back.
        Control& paid = station().screen()["Lab_Pay"];
        const bool cashBeside = Number(paid.caption()) > Number(paid.tag());
        if (chance(0.15)) killWhileAnswerOut(cashBeside && chance(0.7));
        at(tapMs + pick(1000, 3000), [this, index] { finished[index] = 1; });
        stopWhileAnswerOut();
    }

    // Now and then the operator stops the station while the host or the terminal still owes its
    // answer (the order or the sale has just gone, or is about to).
    void stopWhileAnswerOut() {
        if (chance(0.15)) at(pick(100, 5000), [this] { askStop(); });
    }

    // The terminal's charges so far, each for the payment of the last sale request.
    void watchCardCharges() {
        while (terminal.charges() > cardChargesSeen) {
            ++cardChargesSeen;
            if (cardRequests.empty()) continue;
            const auto& [code, amount] = cardRequests.back();
            cardCharged[code] += amount;
            note("credit card charged " + std::to_string(amount) + " for " + code);
        }
    }

    // ---- Disruptions.

    // The framed validator asks for its channels: the answer opens them only while a payment
    // takes money. In a stop, or back at idle, it must close them.
    void enquire(const char* when) {
        if (dead || starting || !framed) return;
        // The station sees a stop at its next second's housekeeping: an enquiry before then
        // finds the payment still taking money.
        const bool inStop = stopPending && loop().monotonicMs() - stopAskedAt >= 1100;
        note(std::string("the framed validator asks for its channels ") + when);
        met(inStop ? "an enquiry in a stop" : "an enquiry");
        framed->enquire();
        at(150, [this, inStop] {
            if (dead || starting) return;
            // The hardware test opens every channel with no payment on the screen.
            const bool idle = station().screen()["Lab_ID"].caption().empty() &&
                              !station().state().gIsPaying &&
                              !station().cash().Timer_CheckCoinHD().enabled();
            if ((inStop || idle) && framed->mask() != 0) {
                violations.push_back(std::string("[open] the framed validator's enquiry ") +
                                     (inStop ? "in a stop" : "at idle") +
                                     " answered with channels open: mask " +
                                     std::to_string(framed->mask()));
            }
        });
    }

    // At idle the 10-dollar acceptor reports a coin it took though it was off: alone, or inside
    // a burst of noise on its line. The coin is in its box: written down with its worth.
    void idleCoin() {
        if (dead || starting || !serialAcceptors() || testing) return;
        if (!station().screen()["Lab_ID"].caption().empty() || station().state().gIsPaying ||
            site.coin10->accepting())
            return;
        const bool noisy = rchance(0.6);
        const size_t window = openWindow(1);
        int64_t t = 0;
        auto noise = [&](int pieces) {
            static const std::string junk = "!#$%&*+-=@^~?ZQ";
            for (int i = 0; i < pieces; ++i) {
                std::string bytes;
                for (int k = rpick(1, 6); k > 0; --k)
                    bytes += junk[static_cast<size_t>(rpick(0, static_cast<int>(junk.size()) - 1))];
                if (rchance(0.7)) bytes += '\r';
                site.line(1).send(bytes, t);
                t += rpick(20, 80);
            }
        };
        if (noisy) noise(rpick(5, 25));
        site.coin10->takeWithReportsTogether(1, t);
        t += rpick(60, 120);
        if (noisy) noise(rpick(5, 25));
        // The operator's test waits for the line's burst to end: a coin that arrives in the test
        // is the test's, shown and not credited.
        idleLineUntil = loop().monotonicMs() + t + 1000;
        closeWindow(window, idleLineUntil);
        lineWindows[window].idleUntilFee = loop().monotonicMs() + t;
        note(noisy ? "a coin report inside noise on the idle 10-dollar line"
                   : "a forced coin report on the idle 10-dollar line");
        met(noisy ? "idle noise with a coin" : "a forced report at idle");
    }

    // Noise on an idle coin line, bytes no acceptor sends, in pieces as a faulty cable brings
    // them (up to 100 kB), now and then with a coin's report inside; then the next payment's driver
    // pays on that line. The noise and its coin are the line's to write down, up to the next fee;
    // the driver's coins after it are honest, every one credited.
    struct NoisyLine {
        int com = 0;
        std::string code;  // the payment whose driver pays on the line
        bool coinInside = false;
        bool paidOn = false;
    };
    std::optional<NoisyLine> noisyLine;
    // Plays the noise and waits a while after it.
    void noiseOnAnIdleLine(const Payment& next) {
        if (dead || starting || testing || !serialAcceptors()) return;
        if (!station().screen()["Lab_ID"].caption().empty() || station().state().gIsPaying) return;
        const int com = lpick(1, 2);
        sim::CoinAcceptor& a = com == 1 ? *site.coin10 : *site.coin50;
        if (a.accepting()) return;
        static constexpr unsigned char kNoise[] = {0xFF, 0x55, 0xAA, 0x7E, 0x00,
                                                   0x81, 0xC3, 0x3C, 0xF0, 0x0F};
        const bool coinInside = lchance(0.5);
        const int size = lchance(0.3) ? lpick(20000, 100000) : lpick(200, 4000);
        const size_t window = openWindow(com);
        int64_t t = 0;
        int sent = 0;
        bool coinSent = false;
        while (sent < size) {
            std::string piece(static_cast<size_t>(std::min(size - sent, lpick(64, 4096))), '\0');
            for (char& c : piece) c = static_cast<char>(kNoise[lpick(0, 9)]);
            sent += static_cast<int>(piece.size());
            site.line(com).send(piece, t);
            t += lpick(5, 40);
            if (coinInside && !coinSent && sent >= size / 2) {
                a.takeWithReportsTogether(1, t);
                coinSent = true;
                t += lpick(5, 40);
            }
        }
        noisyLine = NoisyLine{com, next.code, coinInside};
        lineWindows[window].idleUntilFee = loop().monotonicMs() + t;
        note(std::to_string(size) + " bytes of noise" + (coinInside ? " with a coin report" : "") +
             " on the idle " + (com == 1 ? "10" : "50") + "-dollar line");
        // The driver's first coin comes some seconds after the noise, or a minute.
        run(t + (lchance(0.5) ? lpick(1500, 6000) : lpick(30000, 60000)));
    }

    // A coin or a token on its way as another car's fee comes: its report reaches the port 0-30 ms
    // before the car park's "StartPay" for the next code, while the payment on the screen has
    // nothing credited. It is that payment's money: credited to it (that payment then reported
    // with it) or paid back under its code, never the next car's.
    struct MoneyBeforeFee {
        std::string owner;
        int value = 0;  // dollars; none for an hours token
        bool token = false;
        int64_t atMs = 0;
        std::string next;  // the code of the fee that came
        // How many messages each host had then: what came after may be an hours token's grant.
        std::map<const sim::CarParkServer*, size_t> sentBefore;
        // An hours token's records under the next car's code (its discount report, a token
        // written down) are this token's only up to the acceptor's next token: a token of the
        // next car's own driver is granted or written down under that code by right. The
        // messages and the error log's records for that code when the token went in, and when
        // the acceptor took its next token (none: it took no other).
        int tokensTakenAt = 0;
        int nextRecordsBefore = 0;
        std::optional<int> nextRecordsUntil;
        std::map<const sim::CarParkServer*, size_t> sentUntil;
    };
    std::vector<MoneyBeforeFee> beforeFees;
    // What the error log holds of an hours token under a code: its discount report not sent, or
    // the token written down.
    static int TokenRecordsOf(const std::string& errors, const std::string& code) {
        const std::string q = Quoted(code);
        return Matches(errors, "PayInfo3\\?" + q + "\\?") +
               Matches(errors, "token [^\\r\\n]*not (?:counted|credited)[^\\r\\n]*" + q);
    }
    int tokenRecordsNow(const std::string& code) {
        return TokenRecordsOf(ReadBig5(ErrorLogPath(home(), loop().now())), code);
    }
    size_t sentNow(const sim::CarParkServer* host) { return host ? host->messages().size() : 0; }
    void closeTokenWindows() {
        for (MoneyBeforeFee& m : beforeFees) {
            if (!m.token || !hoursTokens || m.nextRecordsUntil || tokensTaken() <= m.tokensTakenAt)
                continue;
            m.nextRecordsUntil = tokenRecordsNow(m.next);
            for (const sim::CarParkServer* host : {&site.server, site.second.get()})
                m.sentUntil[host] = sentNow(host);
        }
    }
    // Money (or tokens) the car park was told of for a code so far.
    bool toldOfMoney(const std::string& code) {
        for (const sim::CarParkServer* host : {&site.server, site.second.get()})
            for (const auto& m : host->messages())
                for (const char* p : {"AddInsertCoinLog", "AddPaperCoin", "AddTokenMoneyLog",
                                      "PayInfo3", "PayInfoIPass", "PayInfoCCC"})
                    if (m.starts_with(std::string(p) + "?" + code + "?")) return true;
        return false;
    }
    void moneyBeforeAnothersFee(const Payment& owner, const Payment& next) {
        if (dead || starting || testing || kind == Site::Changer || sessions[owner.code] != 1)
            return;
        Control& paid = station().screen()["Lab_Pay"];
        if (station().screen()["Lab_ID"].caption() != owner.code || !station().state().gIsPaying ||
            Number(paid.caption()) > Number(paid.tag()) || toldOfMoney(owner.code))
            return;
        MoneyBeforeFee m;
        m.owner = owner.code;
        m.atMs = loop().monotonicMs();
        m.next = next.code;
        for (const sim::CarParkServer* host : {&site.server, site.second.get()})
            m.sentBefore[host] = sentNow(host);
        if (kind == Site::Nri) {
            if (!nri().accepting()) return;
            m.value = lchance(0.5) ? 50 : 10;
            nri().insertCoin(m.value * 100);
            nriTook += m.value;
            run(lpick(0, 30));
        } else {
            m.token = tokens && lchance(0.5);
            sim::CoinAcceptor* a = m.token        ? &*tokens
                                   : lchance(0.5) ? site.coin50.get()
                                                  : site.coin10.get();
            const int64_t now = loop().monotonicMs();
            // A driver's coin, to be an honest one, comes on a line no road has made faulty in
            // its time: the station may glue it to a piece of the road's noise, or still hold the
            // line faulty, as the checks allow there.
            const int com = a == site.coin50.get() ? 2 : 1;
            if (!m.token && inARoadsTime(PortOfCom(com), now, now + 1000)) return;
            if (!a->accepting() || now < a->nextCoinAtMs() || a->insert(1) == 0) return;
            m.value = m.token ? (hoursTokens ? 0 : kTokenMoney) : a == site.coin50.get() ? 50 : 10;
            if (m.token) {
                m.tokensTakenAt = tokensTaken();
                m.nextRecordsBefore = tokenRecordsNow(next.code);
            }
            // Watched from the acceptor's take on: another token may follow in the waits below.
            beforeFees.push_back(m);
            // Checked, then sent; the fee comes 0-30 ms after the report is at the port.
            run(a->nextCoinAtMs() - now);
            run(std::max<int64_t>(a->lastReportAtPortMs() - loop().monotonicMs(), 0) +
                lpick(0, 30));
        }
        if (kind == Site::Nri) beforeFees.push_back(m);
        note(std::string("the driver of ") + owner.code + "'s " +
             (m.token ? "token" : std::to_string(m.value) + " coin") +
             " reaches the port as another car's fee comes");
        met(m.token ? kTokenBeforeFee : kCoinBeforeFee);
    }

    // The operator runs the hardware test between payments: every acceptor on for 20 s, each
    // coin shown (not credited: the operator's) renewing the time.
    bool testing = false;
    int testCoins = 0;
    int64_t idleLineUntil = 0;
    void hardwareTest() {
        if (dead || starting || !station().screen()["Lab_ID"].caption().empty() ||
            station().state().gIsPaying || loop().monotonicMs() < idleLineUntil)
            return;
        note("the operator runs the hardware test");
        met("the hardware test");
        testing = true;
        station().cash().StartHardwareTest();
        for (int k = serialAcceptors() ? rpick(0, 2) : 0; k > 0; --k) {
            at(rpick(1000, 12000), [this] {
                if (dead || starting || !testing || !site.coin10->accepting() ||
                    loop().monotonicMs() < site.coin10->nextCoinAtMs())
                    return;
                testCoins += site.coin10->insert(1) * 10;
                note("the operator drops a 10 coin in the hardware test");
            });
        }
        const int64_t from = loop().monotonicMs();
        while (!dead && station().cash().Timer_CheckCoinHD().enabled() &&
               loop().monotonicMs() - from < 120000)
            run(500);
        run(3000);
        testing = false;
    }

    void showMessage(bool thenRefusedStartPay) {
        if (dead) return;
        note(thenRefusedStartPay ? "ShowMessage, then a StartPay that cannot be taken"
                                 : "ShowMessage alone");
        site.server.send(sim::CarParkServer::command("ShowMessage", {"您好"}));
        if (thenRefusedStartPay) {
            site.server.send(sim::CarParkServer::command(
                "StartPay", {"Q" + std::to_string(seed) + "bad", "61", "一般車", "1O0", "0", "1",
                             "0", "0", "2026/01/01 07:00:00"}));
        }
    }

    void cutLink(int ms) {
        if (dead || linkCut) return;
        note("link to the car park cut for " + std::to_string(ms) + " ms");
        linkCut = true;
        ++interruptions;
        site.st.platform.net().setUnreachable("127.0.0.1", true);
        station().server().Winsock1().close();
        at(ms, [this] { healLink(); });
    }
    void healLink() {
        if (!linkCut) return;
        linkCut = false;
        note("link to the car park back");
        // A killed station stays out of reach while it is dead (a dead process sends nothing):
        // its restart opens the link again.
        if (!dead) site.st.platform.net().setUnreachable("127.0.0.1", false);
    }

    // As root no permission stops a write: a file takes the folder's place instead.
    void folderUnwritable(int ms) {
        if (dead || folderOff) return;
        note("ReSend and ReSendWait cannot be written for " + std::to_string(ms) + " ms");
        folderOff = true;
        for (const char* f : {"ReSend", "ReSendWait"}) {
            std::error_code ec;
            const fs::path p = home() / f;
            if (fs::exists(p, ec)) fs::rename(p, home() / (std::string(f) + ".aside"), ec);
            WriteFileBytes(p, "");
        }
        at(ms, [this] { healFolders(); });
    }
    void healFolders() {
        if (!folderOff) return;
        folderOff = false;
        note("ReSend and ReSendWait writable again");
        // On the disk the station runs on, or will start again on while it is down: the folders
        // come back on that disk, not on the one a killed station left.
        const fs::path disk = dead ? imagePath : home();
        for (const char* f : {"ReSend", "ReSendWait"}) {
            std::error_code ec;
            const fs::path p = disk / f;
            if (fs::is_regular_file(p, ec)) fs::remove(p, ec);
            const fs::path aside = disk / (std::string(f) + ".aside");
            if (fs::exists(aside, ec)) fs::rename(aside, p, ec);
        }
    }

    // The station is gone: what its disk holds is what a new start finds. What it had sent is on
    // its way; from now on it reaches nobody.
    void die(const char* how) {
        dead = true;
        diedAt = loop().monotonicMs();
        deaths.push_back(diedAt);
        ++generation;
        ++interruptions;
        note(std::string("station ") + how);
        const fs::path image = disk.path() / ("image" + std::to_string(++images));
        CopyDiskImage(home(), image);
        auto& p = site.st.platform;
        p.coinMachine().processGone();
        p.net().setUnreachable("127.0.0.1", true);
        p.net().setUnreachable("twpay-host", true);
        p.net().setUnreachable("second-host", true);
        // Its connections die with it: an order or report its code would still send from a
        // wait it was in reaches no host (a dead process sends nothing).
        station().server().Winsock1().close();
        station().server().Winsock4().close();
        station().server().Winsock5().close();
        p.serial().cutOpenPorts();
        restartAt = loop().monotonicMs() + pick(500, 6000);
        imagePath = image;
    }
    fs::path imagePath;

    void kill() {
        if (dead || kills > 0) return;
        // The start-up runs the world on inside its waits; a kill there waits for its end. So
        // does one in the hardware test, whose coins are the operator's.
        if (starting || testing) return at(1000, [this] { kill(); });
        ++kills;
        // A stop under way ends with the process: the new start knows nothing of it.
        stopPending = false;
        die("killed");
    }

    // Killed 0 to 1 s after a request went out, its answer not yet in; now and then the driver
    // drops a coin around the new start (while the station is down or starting).
    void killWhileAnswerOut(bool coinAroundRestart) {
        at(pick(0, 1000), [this, coinAroundRestart] {
            if (dead || starting || kills > 0) return;
            note("killed while an answer is out");
            kill();
            if (!coinAroundRestart) return;
            at(restartAt - loop().monotonicMs() + pick(-500, 3000), [this] {
                note("driver drops a coin around the new start");
                dropMoney();
            });
        });
    }

    void askStop() {
        if (dead || stopsAsked > 0) return;
        // A stop asked during the start-up is the start-up's to refuse; it is asked once the
        // station is up.
        if (starting) return at(1000, [this] { askStop(); });
        ++stopsAsked;
        stopPending = true;
        stopAskedAt = loop().monotonicMs();
        note("the operator asks the station to stop");
        station().state().gQuitProgram = true;
        // The framed validator may ask for its channels while the station stops.
        if (framed && rchance(0.7)) at(rpick(1100, 3500), [this] { enquire("in the stop"); });
    }

    void restart() {
        note("station starts again on its disk");
        ++restarts;
        for (const sim::CarParkServer* host : {&site.server, site.second.get()})
            if (host) restartMarks[host].push_back(host->messages().size());
        for (StuckOff& o : stuckOffs)
            if (!o.onSeen) ++o.startsAfter;
        dead = false;
        starting = true;
        RestartOnImage(site.st, imagePath);
        if (kind == Site::Nri) station().kiosk().ShowMainScreen();
        starting = false;
        windowsOverAStart();
        auto& p = site.st.platform;
        p.net().setUnreachable("twpay-host", false);
        p.net().setUnreachable("second-host", false);
        p.net().setUnreachable("127.0.0.1", linkCut);
        site.connect();
    }

    // Advances the clock in small steps, so a station that died is started again soon after.
    void run(int64_t ms) {
        const int64_t end = loop().monotonicMs() + ms;
        while (loop().monotonicMs() < end) {
            loop().advance(std::min<int64_t>(200, end - loop().monotonicMs()));
            watchCardCharges();
            if (stopPending && !dead && site.st.platform.kiosk().quitRequested()) {
                stopPending = false;
                checkEverythingOff("as the station ended after the stop");
                die("ended its program after the stop");
            }
            if (serialAcceptors() &&
                (takenSamples.empty() || takenSamples.back().second != coinsTaken()))
                takenSamples.push_back({loop().monotonicMs(), coinsTaken()});
            if (stopPending && loop().monotonicMs() - stopAskedAt > 120000) {
                stopPending = false;
                violations.push_back("[stop] the station did not end within 120 s of the stop");
            }
            if (dead && loop().monotonicMs() >= restartAt) restart();
        }
    }

    // No device that takes money is left on, nor a validator's channels open, when the station
    // ends its program or rests at idle.
    void checkEverythingOff(const std::string& when) {
        std::vector<std::string> on;
        if (serialAcceptors()) {
            if (site.coin10->accepting()) on.push_back("the 10-dollar acceptor");
            if (site.coin50->accepting()) on.push_back("the 50-dollar acceptor");
            if (site.coin1->accepting()) on.push_back("the 1-dollar acceptor");
        }
        if (tokens && tokens->accepting()) on.push_back("the token acceptor");
        if (site.changer && site.changer->accepting()) on.push_back("the changer");
        if (kind == Site::Nri && nri().accepting()) on.push_back("the NRI validator");
        if (ict && ict->enabled()) on.push_back("the single-byte note validator");
        if (framed && framed->mask() != 0)
            on.push_back("the framed note validator (mask " + std::to_string(framed->mask()) + ")");
        for (const auto& d : on) violations.push_back("[left on] " + d + " is on " + when);
    }

    // ---- The run.

    // Money and change messages the station sent into a connection the car park had just closed
    // (a report lost with the link takes what follows it on that connection): sent, and never
    // had. No protocol acknowledges them, so no station could know to send them again.
    std::string lostOnTheWire;
    std::vector<std::string> changeLostOnTheWire;
    void watchLostOnTheWire() {
        site.st.platform.net().onLost([this](const std::string& bytes) {
            for (const auto& line : SplitLines(bytes)) {
                if (!line.starts_with("AddCoinLog")) continue;
                changeLostOnTheWire.push_back(line);
                note("a change message the station sent is lost with the link: " + line);
            }
            for (const char* p : {"AddInsertCoinLog", "AddPaperCoin", "AddTokenMoneyLog"}) {
                if (bytes.find(p) == std::string::npos) continue;
                lostOnTheWire += bytes;
                note(std::string("a ") + p + " the station sent is lost with the link");
                break;
            }
        });
    }

    void play() {
        scriptHosts();
        watchUnheard();
        watchLostOnTheWire();
        watchPayouts();
        holdReportsBack();
        dropCoinsInTheOff();
        StartHeartbeat(station());
        coinsTaken0 = coinsTaken();
        notesTaken0 = notesStacked();
        tokensTaken0 = tokensTaken();
        paidOut0 = paidOut();
        if (allRoads && serialAcceptors()) stuckArmed = rchance(0.12);
        // The changer's tubes: mostly well stocked, now and then nearly empty.
        if (kind == Site::Changer) {
            for (int t = 0; t < 3; ++t)
                site.changer->setTube(t, chance(0.85) ? pick(10, 40) : pick(0, 3));
        }
        drawPayments();
        finished.assign(payments.size(), 0);

        for (size_t i = 0; i < payments.size(); ++i) {
            const Payment& p = payments[i];
            if (allRoads && rchance(0.06)) hardwareTest();
            if (allRoads && framed && rchance(0.5))
                at(rpick(0, 30000), [this] { enquire("at a random moment"); });
            if (allRoads && serialAcceptors() && rchance(0.08))
                at(rpick(0, 40000), [this] { idleCoin(); });
            if (allRoads && p.plan != Payment::Plan::Nothing && lchance(0.1)) noiseOnAnIdleLine(p);
            if (allRoads && i > 0 && !p.again && lchance(0.9))
                moneyBeforeAnothersFee(payments[i - 1], p);
            if (!dead) sendStartPay(p);
            const int64_t opened = loop().monotonicMs();
            // What may come while this payment is under way.
            if (chance(0.25)) at(pick(500, 25000), [this] { showMessage(chance(0.3)); });
            if (chance(0.1)) {
                at(pick(0, 25000), [this] {
                    if (dead || ackDebt > 0) return;
                    note("a stray acknowledgement");
                    strayAtMs = loop().monotonicMs();
                    site.server.send("RePayInfo?0?15?X?OK");
                });
            }
            if (chance(0.15)) at(pick(0, 25000), [this] { cutLink(pick(1000, 40000)); });
            cutWhilePaying = std::uniform_real_distribution<double>(0, 1)(payoutRng) < 0.15;
            if (allRoads) hoppersConfirmLate();
            if (chance(0.06)) at(pick(0, 25000), [this] { folderUnwritable(pick(2000, 60000)); });
            if (chance(0.06)) at(pick(0, 30000), [this] { kill(); });
            if (chance(0.05)) at(pick(0, 30000), [this] { askStop(); });

            const int index = static_cast<int>(i);
            const int part = pick(1, std::max(1, p.fee - 1));
            auto driver = [this, index](int ms, std::function<void()> act) {
                at(ms, [this, index, act = std::move(act)] { whenFeeShown(index, act); });
            };
            switch (p.plan) {
                case Payment::Plan::Cash:
                    driver(pick(300, 2500),
                           [this, index, fee = p.fee] { payCash(index, fee, 0, Then::Nothing); });
                    break;
                case Payment::Plan::WalksAway:
                    driver(pick(300, 2500),
                           [this, index, part] { payCash(index, part, 0, Then::Nothing); });
                    break;
                case Payment::Plan::CashThenTWPay:
                    driver(pick(300, 2500),
                           [this, index, part] { payCash(index, part, 0, Then::Scan); });
                    break;
                case Payment::Plan::TWPay:
                    driver(pick(1200, 4000), [this, index] { scan(index); });
                    break;
                case Payment::Plan::CashThenCard:
                    driver(pick(300, 2500),
                           [this, index, part] { payCash(index, part, 0, Then::Card); });
                    break;
                case Payment::Plan::Card:
                    driver(pick(1200, 4000), [this, index] { payByCard(index); });
                    break;
                case Payment::Plan::Nothing:
                    finished[index] = 1;
                    break;
            }
            // The driver pays (or gives up); the next car comes at once, while this payment
            // completes, or a while later.
            while (!finished[index] && loop().monotonicMs() - opened < 90000) run(100);
            run(chance(0.45) ? pick(0, 2500) : pick(3000, 35000));
        }
        // The last countdowns run out; then the link and the folders heal, the car park answers
        // every report, and the station drains what it holds.
        run(45000);
        healing = true;
        healLink();
        healFolders();
        run(5000);
        if (!dead && !stopPending) site.connect();
        run(150000);
        while (dead || stopPending) run(10000);
    }

    // ---- The money, seen from outside.

    void check() {
        watchCardCharges();
        Station& s = station();
        const std::string errors = ReadBig5(ErrorLogPath(s.home(), loop().now()));
        std::vector<std::string> sent;
        for (const sim::CarParkServer* host : {&site.server, site.second.get()}) {
            for (size_t i = 0; i < host->messages().size(); ++i)
                if (!lost.count({host, i})) sent.push_back(host->messages()[i]);
        }
        auto fail = [&](const std::string& v) { violations.push_back(v); };
        if (EnvInt("PAYSTATION_INTERLEAVE_DUMP", 0) > 1) {
            std::printf("--- error log:\n%s--- the car park got:\n", errors.c_str());
            for (const auto& m : sent) std::printf("%s\n", m.c_str());
        }

        // Every acceptor here is honest, but for a line a road made faulty (stuck at the off,
        // noise or a forced report at idle), and only in that road's time: no other read is
        // more than an acceptor can send, no other coin after an off past what its path holds,
        // no other coin comes with no payment open.
        const auto errorLines = SplitLines(errors);
        auto honestLines = [&](const std::string& pattern, const std::string& what) {
            const CheckRegex re(pattern);
            for (const auto& line : errorLines)
                if (std::regex_search(line, re) && !excused(line)) fail(what + line);
        };
        honestLines("line sent more reports than a ",
                    "[chatter] an honest acceptor's read written down as chatter: ");
        honestLines("past what an acceptor told off has on its way, not credited",
                    "[late coin] an honest acceptor's coin after the off not paid back: ");
        honestLines("coin with no payment open, not credited: ",
                    "[no payment open] a coin taken while no payment was open: ");
        // A faulty line's coins refused (past the bound, or more than an acceptor can send),
        // written down with their worth: whole, or in the sum of a minute's refusals; a report
        // inside noise or among a faulty line's errors, written down as money that may have come.
        // Each counts only on the line and in the time of the road that can make it: an honest
        // coin written down so is money lost to its driver.
        const CheckRegex refusedRe(
            "not credited(?:, (?:[^\\r\\n:]*, )?\\d+ refused since [0-9/: "
            "]+)?: \\d+ coin\\(s\\) (\\d+)元|coin report (?:inside noise, not credited, it may be "
            "money|among line errors, nothing credited): \\d+ coin\\(s\\) (\\d+)元");
        int refusedMoney = 0;
        for (const auto& line : errorLines) {
            std::smatch m;
            if (!std::regex_search(line, m, refusedRe) || !excused(line)) continue;
            refusedMoney += std::stoi(m[1].matched ? m[1].str() : m[2].str());
        }
        // A coin or a note with no payment open is written down with its worth: only the coins
        // the idle line reported or a stuck line's (a note: a validator open at the wrong time).
        const int idleCoins = Sum(errors, "coin with no payment open, not credited: (\\d+)元");
        const int idleNotes =
            Sum(errors, "note stacked while no payment is open, not credited: +(\\d+)元");

        // The tokens a payment took off its fee in the money mode: one message each, sent or
        // written down.
        std::map<std::string, int> tokenMoney;
        int tokensCounted = 0, hoursGranted = 0;
        for (const auto& p : payments) {
            if (!tokens || tokenMoney.count(p.code)) continue;
            const std::string q = Quoted(p.code);
            int n = 0;
            for (const auto& m : sent) n += m.starts_with("AddTokenMoneyLog?" + p.code + "?");
            n += Matches(errors, "not sent[^:\\r\\n]*: AddTokenMoneyLog\\?" + q + "\\?");
            n += Sum(errors, "(\\d+) x AddTokenMoneyLog\\?" + q + "\\?");
            n += Matches(lostOnTheWire, "AddTokenMoneyLog\\?" + q + "\\?");
            tokenMoney[p.code] = n * kTokenMoney;
            tokensCounted += hoursTokens ? 0 : n;
        }
        // An hours token's grant is its discount report (one the link lost on its way went out all
        // the same; its resend repeats it word for word) and the fee asked again for the code last
        // typed ("PayMoney"), sent or written down where the link was down. A grant whose report
        // could not go live is replayed from ReSend without its hours, so only its fee query
        // counts it; a kill after a live report may leave the fee unasked. On a host a query
        // pairs with the report before it in the same start; a query written down may pair with
        // any report left unpaired, so the grants lie between the two counts.
        int hoursGrantedMost = 0;
        if (hoursTokens) {
            int unpairedReports = 0;
            for (const sim::CarParkServer* host : {&site.server, site.second.get()}) {
                if (!host) continue;
                std::set<std::string> seen;
                bool open = false;
                const std::vector<size_t>& marks = restartMarks[host];
                for (size_t i = 0; i < host->messages().size(); ++i) {
                    const std::string& m = host->messages()[i];
                    if (std::find(marks.begin(), marks.end(), i) != marks.end()) {
                        unpairedReports += open ? 1 : 0;
                        open = false;
                    }
                    // A resend repeats its report word for word, whatever went out between.
                    if (m.starts_with("PayInfo3?") && seen.insert(m).second) {
                        unpairedReports += open ? 1 : 0;
                        open = true;
                        ++hoursGranted;
                    } else if (m.starts_with("PayMoney?")) {
                        hoursGranted += open ? 0 : 1;
                        open = false;
                    }
                }
                unpairedReports += open ? 1 : 0;
            }
            const int writtenQueries = Matches(errors, "not sent[^:\\r\\n]*: PayMoney\\?");
            hoursGrantedMost = hoursGranted + writtenQueries;
            hoursGranted += std::max(0, writtenQueries - unpairedReports);
        }

        int moneyMessages = 0, changeReportedAll = 0, uncertainPayoutAll = 0;
        std::map<std::string, int> moneyOf;  // each code's money messages
        std::set<std::string> codes;
        for (const auto& p : payments) codes.insert(p.code);
        for (const std::string& id : codes) {
            const std::string q = Quoted(id);
            int money = 0;
            for (const auto& m : sent) {
                const auto f = Fields(m);
                if (f.size() > 2 && f[1] == id &&
                    (f[0].starts_with("AddInsertCoinLog") || f[0].starts_with("AddPaperCoin")))
                    money += Number(f[2]);
            }
            // A money message kept in the error log instead (the link down, or the same message
            // again within its second) is written down with its payment.
            money += Sum(errors, "not sent[^:\\r\\n]*: (?:AddInsertCoinLog|AddPaperCoin)\\d?\\?" +
                                     q + "\\?(\\d+)\\?");
            // One the station sent as the link broke is its money all the same: no protocol
            // acknowledges it, and the car park could not have had it whatever the station did.
            money +=
                Sum(lostOnTheWire, "(?:AddInsertCoinLog|AddPaperCoin)\\d?\\?" + q + "\\?(\\d+)\\?");
            // Money that came after its payment closed: kept and written down; a note is owed
            // back to the driver.
            const int lateNotes = Sum(errors, "note [^,\\r\\n]*, not credited: " + q + " (\\d+)元");
            const int late =
                Sum(errors, "coin after acceptance off, not credited: " + q + " (\\d+)") +
                lateNotes;
            auto uncertainAmounts = [&](const std::string& what) {
                return Amounts(errors, "uncertain: " + what + " for payment " + q +
                                           " \\(pay code [^)]*\\), amount (\\d+)");
            };
            auto uncertain = [&](const std::string& what) {
                const auto amounts = uncertainAmounts(what);
                return std::accumulate(amounts.begin(), amounts.end(), 0);
            };
            const int uncertainMoney = uncertain("money message \\S+");
            // A card or Taiwan Pay request a stop left without its answer, with cash beside it
            // passing the fee: whether change is owed hangs on a charge the station cannot know.
            // Each request's line stands on its own: of two requests given up, one may have been
            // charged and the other not. The line of requests together says what they owe were
            // they all charged: in place of their own lines, never beside them.
            const std::vector<int> uncertainMessages = uncertainAmounts("change message \\S+");
            const std::vector<int> ifCharged =
                uncertainAmounts("change owed if the [A-Za-z ]+ was charged");
            const std::vector<int> ifAllCharged =
                uncertainAmounts("change owed if the [A-Za-z, ]+ were charged");
            std::vector<int> maybe;
            std::vector<int> charges = SubsetSums(ifCharged);
            charges.insert(charges.end(), ifAllCharged.begin(), ifAllCharged.end());
            for (int m : SubsetSums(uncertainMessages))
                for (int c : charges) maybe.push_back(m + c);
            int uncertainChange = 0;
            for (const auto* amounts : {&uncertainMessages, &ifCharged, &ifAllCharged})
                uncertainChange += std::accumulate(amounts->begin(), amounts->end(), 0);
            const int uncertainPayout = uncertain("change payout");
            moneyMessages += money + uncertainMoney;
            moneyOf[id] = money + uncertainMoney;
            uncertainPayoutAll += uncertainPayout;
            const int cash = money - late;
            const int tw = twCharged.count(id) ? twCharged[id] : 0;
            const int cc = cardCharged.count(id) ? cardCharged[id] : 0;
            const int card = tw + cc;
            const int credit = cash + card;
            const Payment& p = *std::find_if(payments.begin(), payments.end(),
                                             [&](const Payment& x) { return x.code == id; });
            // Money-mode tokens take their worth off the fee.
            const int tokenWorth = tokenMoney[id];
            const int fee = std::max(0, p.fee - tokenWorth);
            // A card or Taiwan Pay request asks for what was due when it went: a token that came
            // while it was out takes its worth off a fee the charge already paid. The report then
            // holds the charge whole and the cash only up to the fee left; beside no cash of its
            // payment a charge owes no change, the token's worth no more than the rest.
            const bool tokensBesideCard =
                tokenWorth > 0 && (twCharged.count(id) > 0 || cardCharged.count(id) > 0);
            const int chargeFirst = tokensBesideCard ? std::max(card, std::min(fee, credit)) : 0;
            const bool again = sessions[id] > 1;

            // The reports of this payment: the largest amount each kind carried (a resend or a
            // replay carries the same).
            int cashReported = 0, cardReported = 0, live = 0, stored = 0;
            bool zeroReport = false;
            std::map<int, int> reportAmounts;  // how many reports carried each amount
            for (const auto& m : sent) {
                const auto f = Fields(m);
                if (f.size() < 3 || f[1] != id || !f[0].starts_with("PayInfo")) continue;
                const bool cardKind = f[0].starts_with("PayInfoIPass") || f[0] == "PayInfoCCC";
                const int amount = Number(f[2]) + (cardKind && f.size() > 8 ? Number(f[8]) : 0);
                if (cardKind) {
                    cardReported = std::max(cardReported, amount);
                } else {
                    cashReported = std::max(cashReported, amount);
                }
                zeroReport = zeroReport || amount == 0;
                ++reportAmounts[amount];
                if (f[0] == "PayInfo2" || f[0] == "PayInfoIPass2") {
                    ++stored;
                } else {
                    ++live;
                }
            }
            const int reported = cashReported + cardReported;
            // Sessions of the same code each report their own money, each up to the whole fee
            // (the live report) or all it took (the stored one): one report of each session
            // together hold from the least of fee and money up to all the code took, whichever
            // session took which coin. A session's report may go more than once (a resend, a
            // replay); two sessions may report the same amount.
            const bool sessionsAddUp = [&] {
                if (!again || credit <= 0) return false;
                std::vector<char> can(static_cast<size_t>(credit) + 1, 0);
                can[0] = 1;
                for (const auto& [amount, count] : reportAmounts) {
                    if (amount <= 0) continue;
                    if (amount > credit) return false;
                    for (int k = 0; k < std::min(count, sessions[id]); ++k)
                        for (int t = credit; t >= amount; --t)
                            if (can[static_cast<size_t>(t - amount)])
                                can[static_cast<size_t>(t)] = 1;
                }
                for (int t = std::min(fee, credit); t <= credit; ++t)
                    if (can[static_cast<size_t>(t)]) return true;
                return false;
            }();
            const bool writtenDown = [&] {
                for (const auto& line : SplitLines(errors)) {
                    if (line.find(id) == std::string::npos) continue;
                    if (line.find("uncertain") != std::string::npos ||
                        line.find("not credited") != std::string::npos)
                        return true;
                }
                return false;
            }();
            const std::string what = "payment " + id + " (fee " + std::to_string(p.fee) +
                                     (tokenWorth ? ", tokens " + std::to_string(tokenWorth) : "") +
                                     ", cash " + std::to_string(cash) + ", Taiwan Pay " +
                                     std::to_string(tw) + ", card " + std::to_string(cc) + ")";
            // Cash is reported whatever became of a card or Taiwan Pay request beside it; only a
            // restart over a request left out by a kill may still write it down as unfinished.
            const bool unfinishedAfterKill =
                kills > 0 && errors.find("unfinished payment: " + id) != std::string::npos;
            // Tokens took the whole fee: its report says nothing paid, its cash all change.
            const bool tokensTookFee = fee == 0 && live + stored > 0;
            if (cash > 0 && reported == 0 && writtenDown && !unfinishedAfterKill &&
                !tokensTookFee) {
                fail("[cash not reported] " + what +
                     ": its cash never reached the car park, only written down beside a request");
            } else if (credit > 0 && reported == 0 && !writtenDown && !tokensTookFee) {
                const bool unfinished =
                    errors.find("unfinished payment: " + id) != std::string::npos;
                fail("[not reported] " + what + " never reached the car park" +
                     (unfinished ? " (only written down as unfinished)" : ""));
            } else if (credit > 0 && !writtenDown && reported != std::min(fee, credit) &&
                       reported != credit && !(tokensBesideCard && reported == chargeFirst) &&
                       // Sessions of the same code each report their own money: the largest
                       // report lies between one session's fee and all the code took.
                       !(again && reported >= std::min(fee, credit) && reported <= credit) &&
                       !sessionsAddUp) {
                // The live report counts up to the fee, the stored one everything taken.
                fail("[report amount] " + what + " reported as " + std::to_string(reported));
            }
            // A Taiwan Pay order or a credit-card sale a stop gave up is written down as
            // uncertain: whether it was charged, the station cannot know, and its report says
            // only the money it knows of, nothing where there was none.
            const bool requestUncertain =
                errors.find("uncertain: Taiwan Pay order for payment " + id + " ") !=
                    std::string::npos ||
                errors.find("uncertain: credit card sale for payment " + id + " ") !=
                    std::string::npos;
            // Tokens that took the whole fee leave the cash beside them all change: the report
            // says nothing paid, and the change report carries the cash.
            if (credit > 0 && zeroReport && !again && fee > 0 && !(cash == 0 && requestUncertain))
                fail("[report of nothing] " + what + " reported as having taken nothing");
            // An hours token granted while a card sale or a Taiwan Pay order was out reports the
            // payment with its discount; the answer that comes after is reported on its own, for
            // the payment closed since its request went out: one report more, with its resend.
            bool grantedBesideCard = false;
            if (hoursTokens && card > 0)
                for (const auto& m : sent)
                    grantedBesideCard = grantedBesideCard || m.starts_with("PayInfo3?" + id + "?");
            const int liveBound = 2 * sessions[id] + (grantedBesideCard ? 2 : 0);
            if (live > liveBound || stored > 2 * sessions[id] + replayAnswersLost[id]) {
                fail("[reported too often] " + what + ": " + std::to_string(live) + " live, " +
                     std::to_string(stored) + " replayed");
            }

            // The change it is owed: reported paid, written down short, or uncertain. A coin
            // that came after the close is owed back whole: paid back by the changer or the
            // hoppers as change of its own, or written down.
            const int owed = (tokensBesideCard && cash == 0 ? 0 : std::max(0, credit - fee)) + late;
            int changeReported = 0;
            std::vector<std::string> changeMessages = sent;
            changeMessages.insert(changeMessages.end(), changeLostOnTheWire.begin(),
                                  changeLostOnTheWire.end());
            for (const auto& m : changeMessages) {
                const auto f = Fields(m);
                if (f.size() > 3 && f[0].starts_with("AddCoinLog") &&
                    !f[0].starts_with("AddCoinLog7000") && f[2] == id)
                    changeReported += Number(f[1]) + Number(f[3]);
                // The changer's payout report: the coins of its four steps.
                // The NRI validator's: the change it paid in one sum.
                if (f.size() > 6 && f[0].starts_with("AddCoinLog7000") && f[6] == id)
                    changeReported += kind == Site::Nri ? Number(f[5])
                                                        : Number(f[1]) + Number(f[2]) +
                                                              Number(f[3]) + Number(f[4]);
            }
            // A change message that could not go out live is kept and sent after the report: the
            // car park has every one (the error log holds none in its place), but for one sent
            // into a connection the car park had just closed.
            changeReportedAll += changeReported;
            const int shortfall =
                Sum(errors, "change not paid: " + q + " asked \\d+ paid \\d+ short (\\d+)");
            const int accounted = changeReported + shortfall + uncertainPayout;
            // The same code sent again opens a session of its own with the whole fee: what each
            // session owes back is what it took above that fee, and the harness does not know
            // which session took which coin. The change owed lies between the money above every
            // session's fee and the money above one fee.
            // A token takes its worth off the fee of the one session it came in: the others owe
            // their whole fee.
            const int owedLeast =
                again
                    ? std::min(owed, std::max(0, credit + tokenWorth - sessions[id] * p.fee) + late)
                    : owed;
            auto fits = [&](int a) { return a >= owedLeast && a <= owed; };
            if (std::none_of(maybe.begin(), maybe.end(),
                             [&](int m) { return fits(accounted + m); })) {
                fail("[change] " + what + " owed " + std::to_string(owed) + " change: reported " +
                     std::to_string(changeReported) + ", short " + std::to_string(shortfall) +
                     ", uncertain " + std::to_string(uncertainPayout + uncertainChange));
            }
        }

        // Money written just before another car's fee is the money of the car on the screen:
        // credited to it or paid back under its code (a token: its worth or its hours under that
        // code, or written down with it), never the next car's. A kill at once leaves it to the
        // start, which may find it in no payment: the devices' money still holds it.
        for (const MoneyBeforeFee& m : beforeFees) {
            if (std::any_of(deaths.begin(), deaths.end(),
                            [&](int64_t d) { return d >= m.atMs && d <= m.atMs + 1000; }))
                continue;
            const std::string q = Quoted(m.owner);
            const bool tokenWrittenDown =
                Matches(errors, "token [^\\r\\n]*not (?:counted|credited)[^\\r\\n]*" + q) > 0;
            bool own = false;
            if (!m.token) {
                own = moneyOf[m.owner] >= m.value;
            } else if (!hoursTokens) {
                own = tokenMoney[m.owner] >= m.value || tokenWrittenDown;
            } else {
                // Its grant: the discount report under its code, or written down with it. A grant
                // with the link down leaves only the fee asked again for the code last typed,
                // whichever that is: then it is never the next car's discount nor written down
                // under the next car's code (up to the acceptor's next token, which may be the
                // next car's own).
                auto sentAfter = [&](const std::string& prefix, bool untilNextToken) {
                    for (const sim::CarParkServer* host : {&site.server, site.second.get()}) {
                        const auto until = m.sentUntil.find(host);
                        const size_t end = untilNextToken && until != m.sentUntil.end()
                                               ? until->second
                                               : host->messages().size();
                        for (size_t i = m.sentBefore.at(host); i < end; ++i)
                            if (host->messages()[i].starts_with(prefix)) return true;
                    }
                    return false;
                };
                const bool granted = tokenWrittenDown ||
                                     sentAfter("PayInfo3?" + m.owner + "?", false) ||
                                     Matches(errors, "PayInfo3\\?" + q + "\\?") > 0;
                const bool toNext = sentAfter("PayInfo3?" + m.next + "?", true) ||
                                    m.nextRecordsUntil.value_or(TokenRecordsOf(errors, m.next)) >
                                        m.nextRecordsBefore;
                bool queried = sentAfter("PayMoney?", false);
                for (const auto& line : errorLines) {
                    static const CheckRegex query("not sent[^:\\r\\n]*: PayMoney\\?");
                    static const CheckRegex own("^(\\d\\d):(\\d\\d):(\\d\\d)");
                    std::smatch t;
                    if (std::regex_search(line, query) && std::regex_search(line, t, own) &&
                        msOfLogTime(std::stoi(t[1]), std::stoi(t[2]), std::stoi(t[3])) + 999 >=
                            m.atMs)
                        queried = true;
                }
                own = granted || (!toNext && queried);
            }
            if (!own)
                fail("[another's fee] the " +
                     (m.token ? std::string("token") : std::to_string(m.value) + " coin") +
                     " the driver of " + m.owner +
                     " put in just before the next car's fee is not that payment's");
        }

        // Every coin or note a device took (and every coin a stuck line reported) is credited
        // to one payment or paid back, both in the payments' money messages, or written down
        // with its worth, once. The operator's coins in the hardware test are shown only.
        const int taken = coinsTaken() - coinsTaken0 + notesStacked() - notesTaken0 - unheard -
                          testCoins + phantom;
        const int accounted = moneyMessages + refusedMoney + idleCoins + idleNotes;
        if (taken != accounted) {
            fail("[device money] the devices took " + std::to_string(taken) +
                 (phantom ? " (a stuck line's reports " + std::to_string(phantom) + " of it)"
                          : std::string()) +
                 ", the payments' money messages hold " + std::to_string(moneyMessages) +
                 ", refused and written down " + std::to_string(refusedMoney) +
                 ", with no payment open " + std::to_string(idleCoins + idleNotes));
        }
        // A stuck line's coins after the off, paid back or credited to the payment all the same:
        // at most two past the honest coins around its off, and two more for each start before
        // the acceptor's next on (a start's off is an off of its own). Counted up to the
        // acceptor's first off after its next on: the coins the on's payment took are allowed
        // for in what the car park was told where it had the off's code, never in what was paid
        // back (that payment's own late coins come after its off).
        for (StuckOff& o : stuckOffs) {
            if (o.honestTo == 0) o.honestTo = coinsTaken();
            if (o.onSeen && o.onForItsCode && !o.paidBackByCut)
                o.honestAfterOn = coinsTaken() - o.takenAtOn;
            const int paidBack =
                o.paidBackByCut.value_or(Sum(errors, "coin after acceptance off, not credited: " +
                                                         Quoted(o.code) + " (\\d+)")) -
                o.paidBackBefore;
            const int bound = o.honestTo - o.honestFrom + 2 * 10 * (1 + o.startsAfter);
            const int ownAfterOn = o.onForItsCode ? o.honestAfterOn + o.sentWithTheOn : 0;
            if (paidBack > bound || o.toldAfter > bound + ownAfterOn)
                fail("[late bound] payment " + o.code + " paid back " + std::to_string(paidBack) +
                     " and told the car park of " + std::to_string(o.toldAfter) +
                     " in coins after a line stuck at its off, past the bound " +
                     std::to_string(bound) +
                     (ownAfterOn ? " (and " + std::to_string(ownAfterOn) + " its next session took)"
                                 : std::string()));
        }
        // Every token the acceptor took takes its worth off a fee, grants its hours, or is
        // written down, once.
        if (tokens) {
            const int took = tokensTaken() - tokensTaken0 - unheardTokens;
            const int writtenDown = Sum(
                errors, "token [^\\r\\n]*not (?:counted|credited)[^\\r\\n]*? (\\d+) token\\(s\\)");
            const int granted = std::clamp(took - tokensCounted - writtenDown, hoursGranted,
                                           std::max(hoursGranted, hoursGrantedMost));
            if (took != tokensCounted + granted + writtenDown) {
                fail("[tokens] the acceptor took " + std::to_string(took) +
                     " token(s): " + std::to_string(tokensCounted) + " in money messages, " +
                     std::to_string(hoursGranted) +
                     (hoursGrantedMost > hoursGranted ? " to " + std::to_string(hoursGrantedMost)
                                                      : std::string()) +
                     " granting hours, " + std::to_string(writtenDown) + " written down");
            }
        }
        const int physical = paidOut() - paidOut0;
        if (physical < changeReportedAll || physical > changeReportedAll + uncertainPayoutAll) {
            fail(std::string("[payout] the ") +
                 (kind == Site::Changer ? "changer"
                  : kind == Site::Nri   ? "NRI validator"
                                        : "hoppers") +
                 " paid " + std::to_string(physical) + ", reported " +
                 std::to_string(changeReportedAll));
        }
        checkEverythingOff("at the end, the station at rest");
        if (kind == Site::Nri && nri().accepting() && EnvInt("PAYSTATION_INTERLEAVE_DUMP", 0) > 1)
            for (const auto& j : site.st.platform.kiosk().journal())
                if (j.find("paymentmanager") != std::string::npos) std::printf("%s\n", j.c_str());
        if (!s.reporting().StoredReports().empty())
            fail("[stored] reports still waiting in ReSend after the drain");
        if (!s.reporting().HeldForReplay().empty())
            fail("[held] reports or change messages still held in memory after the drain");
        if (const std::string left = ReadBig5(s.home() / "PayOpen"); left != "")
            fail("[left open] a payment is still open in PayOpen after the drain: " + left);
        if (!loop().uncaught().empty()) fail("[crash] an event handler threw");
    }
};

struct InterleaveSite {
    Site site;
    const char* name;
    unsigned seedOffset;  // each site runs seeds of its own
    // The roads the short series ctest plays must meet, each at least once.
    std::vector<std::string> roads;
};

const InterleaveSite kSites[] = {
    {Site::Hoppers,
     "coin acceptors and hoppers",
     0,
     {kThreeInPath, "a line stuck at the off", "idle noise with a coin", "a forced report at idle",
      "the hardware test", kNoiseThenCoins, kNoiseWithCoinThenCoins, kCoinBeforeFee, kHopperLate}},
    {Site::Changer, "CF7000 changer", 1000000, {"the hardware test"}},
    {Site::FramedTokens,
     "framed note validator, tokens and coin acceptors",
     2000000,
     {"an enquiry", "an enquiry in a stop", "a note into the framed validator", "a money token",
      "an hours token", "an hours token in the coins' hold-off", kThreeInPath,
      "a line stuck at the off", "idle noise with a coin", "the hardware test", kNoiseThenCoins,
      kNoiseWithCoinThenCoins, kCoinBeforeFee, kTokenBeforeFee, kHopperLate}},
    {Site::Nri,
     "NRI coin validator",
     3000000,
     {"a coin into the NRI validator", "the hardware test", kCoinBeforeFee, kNriCoinAtKill}},
};

void PrintTo(const InterleaveSite& k, std::ostream* os) {
    *os << k.name;
}

struct Outcome {
    unsigned seed;
    std::vector<std::string> violations;
    std::vector<std::string> trace;
};

// Interleavings that once broke the money, each replayed as it was found.
struct FoundInterleaving {
    Site site;
    unsigned seed;
    const char* what;
    // Played with every road of the long runs (the hardware test, noise, late hoppers): a run
    // found on a road the short replay leaves out.
    bool allRoads = false;
};

constexpr FoundInterleaving kFoundInterleavings[] = {
    // A coin's close waits for an unanswered report while a note pays the fee: the completion
    // runs and ends inside that wait, and a changer coin after its change is paid back; the
    // coin's close must start no second completion paying that coin again as change.
    {Site::Changer, 60150750, "completion inside a coin's close, coin after the change"},
    // A stored report replayed as a live one is lost and the car park breaks the connection:
    // the replay's answer goes with it, so the replay goes again; that second one's answer comes
    // while ReSend cannot be written, and the stop ends the program before the file can go, so
    // the start after it replays it a third time. Each replay was owed.
    {Site::Changer, 530014017, "replay answer lost with a lost report's connection"},
    // A stop gives a Taiwan Pay order up beside the payment's cash and the station is killed
    // before the report: the payment taken back takes a coin past the fee, and the change the
    // order would owe, were it charged, is still written down at its report.
    {Site::Changer, 73192747, "Taiwan Pay order a stop gave up, killed before the report"},
    // A credit-card sale takes the place of a Taiwan Pay order still out, and the station is
    // killed with the sale out; the sale was charged, the order not. Each is written down with
    // the change it would owe, were it charged: the change owed is what was paid and one of them.
    {Site::Hoppers, 960031561, "two requests given up, one charged"},
    // A payment taken back after a kill with nothing paid ends with its countdown (the car park's
    // greeting went with the killed station, so it stays on the screen); a scan then must order
    // nothing: no countdown would give the order up, and its record would stay in PayOpen.
    {Site::Hoppers, 970010898, "a scan after the countdown ended a payment taken back"},
    // A payment that took nothing ends with its countdown, still on the screen; a coin on its
    // way as the "off" went out is read and the station is killed before the line's quiet gap
    // ends: the coin's bytes must be on disk, and the new start writes the coin down.
    {Site::Hoppers, 991009126, "a late coin read as a payment that took nothing ended, killed"},
    // A coin pays the fee and its countdown ends while the coin's message goes out: the end
    // reports the payment, and a changer coin in that report's waits is in the change the coin's
    // completion pays, never paid back on its own as well.
    {Site::Changer, 1040045117, "a countdown's end in the message wait of the coin that paid"},
    // A payment taken back after a kill took nothing and its time was up: the start ends it. A
    // coin the acceptor it left on took during the start is that payment's late money, owed back
    // and told to the car park, never a coin with no payment open.
    {Site::Hoppers, 1040099764, "a coin taken during the start, the payment taken back ended"},
    // Killed after its change and before its report, with ReSend unwritable: the start replays
    // the report from memory, and a stop ends the program before the car park has it. The
    // journal still holds it, so the next start replays it.
    {Site::Hoppers, 1060017562, "an unreported payment the start could not file, then a stop"},
    // A credit-card sale pays the fee with the link cut: its approval switches the acceptors off
    // and the payment leaves the screen at once; a coin already on its way is read after that.
    // It is that payment's late coin, owed back under its code, never a coin with no payment open.
    {Site::Hoppers, 85918472, "a coin on its way as a card's payment left the screen"},
    // A kill with a card sale out and a stop with a Taiwan Pay order out leave both given up
    // beside cash that passes the fee only with both; both were charged: besides each one's own
    // line, the change the two owe together is written down.
    {Site::Changer, 87161675, "two requests that pass the fee only together, both charged"},
    // A Taiwan Pay order for the whole fee given up for a card sale, cash beside them, a kill:
    // only the sale was charged, and its own line holds the change owed.
    {Site::Hoppers, 87835474, "an order given up for a sale, only the sale charged"},
    // A fee of 40 reached by a 50 coin while the 10-dollar acceptor has a coin in its path as the
    // off goes out (with drivers that fed it faster than it checks coins, three of its reports
    // also waited at the port, sent before the off): each is an honest coin, credited or paid
    // back.
    {Site::Hoppers, 86224430,
     "reports waiting at the port as the fee is reached, a coin in the path"},
    // A line stuck at the off of a payment left open (a card's sale, a Taiwan Pay order, a stop),
    // found faulty, the station killed with a "CA9" read and not handled: the start that takes
    // the payment back holds it to the late coins' bound, never credits it whole.
    {Site::Hoppers, 160021256, "a faulty line's report handed over to a card's payment taken back"},
    {Site::Hoppers, 160029705, "a faulty line's report handed over after a Taiwan Pay scan"},
    {Site::FramedTokens, 160200784, "a faulty line's report handed over after a stop's off"},
    // The same line stuck long before, quiet since and told on for the next payment: the driver's
    // honest 10 read and not handled at a kill is the payment's, never held to that old off's
    // bound as a faulty line's.
    {Site::Hoppers, 183001330, "a line that came right, its driver's coin handed over at a start"},
    // A part-paid payment ended by a return to idle, the 10-dollar line stuck at its off, one
    // "CA9" read and the station killed before the payment's report: the start that takes it
    // back knows the read came after the off and holds it to the late coins' bound.
    {Site::Hoppers, 270004022, "a stuck line's report read after the off, killed before the report",
     true},
    // The operator starts the hardware test 80 ms after a payment's close: the coins the 10- and
    // 1-dollar acceptors had on their way at its off are that payment's late coins, never the
    // test's.
    {Site::FramedTokens, 280002681, "coins on their way at the off, the hardware test begun", true},
    // An hours token ends a payment while a coin read just before waits its quiet gap; the kill
    // comes as the payment's record closes and the start 12 s later: the coin the stopped station
    // read is that payment's, owed back under its code, not a coin of no payment open.
    {Site::FramedTokens, 400202434, "a coin read before the close, handed over late", true},
    // Two fees wait for a completion and are served at its end, one after the other: the first,
    // nothing credited, has a credit-card sale out as the second takes the screen. The approval
    // is reported for the first; the station killed after it takes the first back at its start
    // and reports it again as having taken nothing.
    {Site::Changer, 401103217, "a sale answered after the next fee took the screen, then a kill"},
};

TEST(FoundInterleavings, KeepTheMoneyWhole) {
    for (const FoundInterleaving& f : kFoundInterleavings) {
        InterleaveRun r(f.site, f.seed);
        r.allRoads = f.allRoads;
        r.play();
        r.check();
        std::string trace;
        for (const auto& line : r.trace) trace += line + "\n";
        EXPECT_TRUE(r.violations.empty()) << f.what << " (seed " << f.seed
                                          << "): " << testing::PrintToString(r.violations) << "\n"
                                          << trace;
    }
}

class InterleaveRuns : public ::testing::TestWithParam<InterleaveSite> {};

TEST_P(InterleaveRuns, MoneyNeverCrossesBetweenPaymentsWhateverArrivesInBetween) {
    const InterleaveSite& site = GetParam();
    RemoveFoldersAside aside;
    std::error_code ec;
    if (!std::getenv("TMPDIR") && fs::is_directory("/dev/shm", ec))
        ::setenv("TMPDIR", "/dev/shm", 0);
    const int runs = EnvInt("PAYSTATION_INTERLEAVE_RUNS", kRunsInCi);
    // A seed given is played as it is, on each site.
    const char* given = std::getenv("PAYSTATION_INTERLEAVE_SEED");
    const unsigned base = given && std::atoi(given) > 0 ? static_cast<unsigned>(std::atoi(given))
                                                        : kInterleaveSeed + site.seedOffset;
    const int threads =
        std::min(EnvInt("PAYSTATION_INTERLEAVE_THREADS", kThreadsInCi), std::max(runs, 1));
    const bool keepGoing = EnvInt("PAYSTATION_INTERLEAVE_KEEP_GOING", 0) > 0;

    std::mutex m;
    std::vector<Outcome> failed;
    std::atomic<bool> stop{false};
    std::atomic<int> played{0}, kills{0}, stops{0}, twoMeans{0}, paymentsPlayed{0}, unheard{0};
    std::map<std::string, int> roads;  // each road met, over the series (under m)
    const auto started = std::chrono::steady_clock::now();
    auto work = [&](int first) {
        for (int run = first; run < runs && !stop; run += threads) {
            const unsigned seed = base + static_cast<unsigned>(run);
            InterleaveRun r(site.site, seed);
            r.play();
            r.check();
            ++played;
            kills += r.kills;
            stops += r.stopsAsked;
            unheard += r.unheard;
            paymentsPlayed += static_cast<int>(r.payments.size());
            for (const auto& p : r.payments)
                twoMeans +=
                    p.plan == Payment::Plan::CashThenTWPay || p.plan == Payment::Plan::CashThenCard;
            std::lock_guard lock(m);
            for (const auto& [road, n] : r.roads) roads[road] += n;
            if (r.violations.empty()) continue;
            if (keepGoing) {
                std::string kinds;
                for (const auto& v : r.violations) kinds += " | " + v;
                std::printf("[ interleave ] %s seed %u%s\n", site.name, seed, kinds.c_str());
                if (EnvInt("PAYSTATION_INTERLEAVE_DUMP", 0) > 0) {
                    for (const auto& line : r.trace)
                        std::printf("[ trace %u ] %s\n", seed, line.c_str());
                }
                std::fflush(stdout);
            }
            failed.push_back({seed, r.violations, r.trace});
            if (!keepGoing) stop = true;
        }
    };
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) pool.emplace_back(work, t);
    for (auto& t : pool) t.join();
    const double secs =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf(
        "[ interleave ] %s: %d runs from seed %u on %d threads in %.1f s (%.0f runs/s): %d "
        "payments, %d paid by two means, %d kills, %d stops asked, %d dollars of coins and notes "
        "reached no "
        "station; %zu runs broke the money\n",
        site.name, played.load(), base, threads, secs, played / std::max(secs, 1e-9),
        paymentsPlayed.load(), twoMeans.load(), kills.load(), stops.load(), unheard.load(),
        failed.size());
    for (const auto& [road, n] : roads) std::printf("[ interleave ]   %6d  %s\n", n, road.c_str());
    std::fflush(stdout);
    // The short series meets every road its site drives (a series cut short by a failing run
    // is not asked).
    if (!std::getenv("PAYSTATION_INTERLEAVE_RUNS") && !given && played == runs) {
        for (const auto& road : site.roads) {
            const bool heldOut =
                std::any_of(std::begin(kHeldOut), std::end(kHeldOut), [&](const HeldOutRoad& h) {
                    return *h.metAs && road.find(h.metAs) != std::string::npos &&
                           !PlaysHeldOut(h.road);
                });
            if (heldOut) continue;
            EXPECT_GT(roads[road], 0) << site.name << ": the series never met \"" << road << "\"";
        }
    }

    std::sort(failed.begin(), failed.end(),
              [](const Outcome& a, const Outcome& b) { return a.seed < b.seed; });
    for (size_t i = 0; i < failed.size() && i < 3; ++i) {
        const Outcome& o = failed[i];
        std::ostringstream text;
        text << site.name << ", seed " << o.seed
             << " (replay: PAYSTATION_INTERLEAVE_SEED=" << o.seed
             << " PAYSTATION_INTERLEAVE_RUNS=1)\n";
        for (const auto& v : o.violations) text << "  " << v << "\n";
        text << "--- what happened:\n";
        for (const auto& line : o.trace) text << "  " << line << "\n";
        ADD_FAILURE() << text.str();
    }
}

INSTANTIATE_TEST_SUITE_P(Sites, InterleaveRuns, ::testing::ValuesIn(kSites), [](const auto& info) {
    switch (info.param.site) {
        case Site::Hoppers:
            return std::string("Hoppers");
        case Site::Changer:
            return std::string("Changer");
        case Site::FramedTokens:
            return std::string("FramedTokens");
        case Site::Nri:
            return std::string("Nri");
    }
    return std::string();
});

}  // namespace
}  // namespace ps::test
