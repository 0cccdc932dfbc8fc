// Story: a payment is paid with a coin and the acceptor told off, and its line then sticks: it
// reports a coin at an acceptor's pace, again and again, with no coin in it. The station is
// killed at random moments while the line goes on (five kills, each at an instant between the
// station's events or inside one of its writes, as the disk held it then) and started again at
// once on its folder; what the line sends while no station holds it waits in the line, as a
// pseudo-terminal keeps it. Once the line has ended, every report is on record once: credited,
// paid back or written down as owed, written down as refused (whole, in a sum, or in a sum a
// start found), or as a coin of no payment. Set PAYSTATION_STUCK_KILL_RUNS for a longer series
// (runs per site), PAYSTATION_KILL_SEED for other seeds and PAYSTATION_KILL_THREADS to spread it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "core/file_sync.h"
#include "support/cash_site.h"
#include "support/kill_series.h"
#include "support/payment_story.h"

namespace ps::test {
namespace {

namespace fs = std::filesystem;

constexpr unsigned kStuckSeed = 20261216;

struct StuckSite {
    const char* name;
    int com;    // the acceptor's line
    int value;  // its coin
    int runsInCi;
    unsigned seedOffset;
    // The system hands each read to the port this long before its receive event (-1: with it).
    int handOverMs = -1;
    // The line's reports come 60 ms to this far apart.
    int apartAtMost = 200;
};

constexpr StuckSite kStuckSites[] = {
    {"50-dollar acceptor", 2, 50, 24, 0},
    {"10-dollar acceptor", 1, 10, 24, 1000000},
    // Each report reaches the disk as the system hands it over, and the report before it ends its
    // quiet gap before the receive event of this one comes: it is no part of that read, and waits
    // on disk for the next.
    {"50-dollar acceptor, each report handed over 30 ms before its receive event", 2, 50, 24,
     2000000, 30, 75},
};

void PrintTo(const StuckSite& s, std::ostream* os) {
    *os << s.name;
}

int StuckRuns(const StuckSite& s) {
    const char* n = std::getenv("PAYSTATION_STUCK_KILL_RUNS");
    return n && std::atoi(n) > 0 ? std::atoi(n) : s.runsInCi;
}

unsigned StuckSeed(const StuckSite& s) {
    const char* n = std::getenv("PAYSTATION_KILL_SEED");
    return (n && std::atoi(n) > 0 ? static_cast<unsigned>(std::atoi(n)) : kStuckSeed) +
           s.seedOffset;
}

// Kills a run (PAYSTATION_STUCK_KILLS, 5 by default; 0 for the line alone).
int StuckKills() {
    const char* n = std::getenv("PAYSTATION_STUCK_KILLS");
    return n && std::atoi(n) >= 0 && *n ? std::atoi(n) : 5;
}

// The sum of the numbers the pattern's first group catches in text.
int Sum(const std::string& text, const char* pattern) {
    int total = 0;
    const std::regex re(pattern);
    for (std::sregex_iterator it(text.begin(), text.end(), re), end; it != end; ++it)
        total += std::stoi((*it)[1]);
    return total;
}

// Every error log of the folder, oldest day first.
std::string AllErrorLogs(const fs::path& home) {
    std::vector<fs::path> logs;
    for (const auto& e : fs::directory_iterator(home / "Log"))
        if (e.path().filename().string().starts_with("Err")) logs.push_back(e.path());
    std::sort(logs.begin(), logs.end());
    std::string all;
    for (const auto& l : logs) all += ReadBig5(l);
    return all;
}

// The money on record for the line's reports: told to the car park as coins (or kept as not
// sent: a late coin paid back or owed back is told as the payment's money first), refused (said
// whole or summed), or a coin of no payment.
struct OnRecord {
    int told = 0, refused = 0, idle = 0;
    int total() const { return told + refused + idle; }
};

OnRecord MoneyOnRecord(const std::vector<std::string>& coinMessages, const std::string& errors) {
    OnRecord r;
    for (const auto& m : coinMessages) r.told += std::stoi(Fields(m).at(2));
    r.told += Sum(errors, R"(not sent[^:\r\n]*: AddInsertCoinLog\d?\?S1\?(\d+)\?)");
    r.refused = Sum(
        errors,
        R"((?:past what an acceptor told off has on its way|more reports than a (?:coin|token) acceptor can), not credited[^\r\n]*? (\d+)元)");
    r.idle = Sum(errors, R"(coin with no payment open, not credited: (\d+)元)");
    return r;
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const auto& l : lines) all += l + "\n";
    return all;
}

// One run: the payment, the stuck line's reports at the seed's pace and count, five kills.
void StuckLineRun(const StuckSite& site, unsigned seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    const int apart = std::uniform_int_distribution<int>(60, site.apartAtMost)(rng);
    const int reports = std::uniform_int_distribution<int>(60, 160)(rng);
    const int64_t lineMs = static_cast<int64_t>(apart) * reports;
    std::vector<int64_t> kills;
    for (int k = 0; k < StuckKills(); ++k)
        kills.push_back(std::uniform_int_distribution<int64_t>(0, lineMs + 2000)(rng));
    std::sort(kills.begin(), kills.end());

    CashSite s;
    if (site.handOverMs >= 0) s.line(site.com).handOverBeforeReceive(site.handOverMs);
    fs::path home = s.station().home();
    s.startPay("StartPay?S1?5?停車費?" + std::to_string(site.value) + "?0?1?0?0?t");
    s.advance(500);
    (site.com == 1 ? s.coin10 : s.coin50)->insert(1);
    s.advance(400);
    ASSERT_EQ(MoneyOnRecord(s.sent("AddInsertCoinLog"), s.errorLog()).told, site.value)
        << "the fee paid with its coin";

    TempDir disk;
    int images = 0;
    std::string killsSaid;
    size_t nextKill = 0;
    int sent = 0;
    // A kill inside a write: the disk as the write of the station's next event that writes picked
    // for it left it (a journal's record cut off where it was going). The station killed there
    // sends nothing more: what it sends after that write is held and dies with it.
    fs::path taken;
    int writes = 0, killAt = 0;
    std::unique_ptr<ScopedBeforeSyncHook> hook;
    const auto arm = [&] {
        writes = 0;
        killAt = std::uniform_int_distribution<int>(1, 3)(rng);
        hook = std::make_unique<ScopedBeforeSyncHook>(
            [&](const fs::path& file, uint64_t at, std::string_view) {
                fs::path h = file.parent_path();
                while (!h.empty() && h != home && h != h.parent_path()) h = h.parent_path();
                if (h != home || !taken.empty() || ++writes != killAt) return;
                taken = disk.path() / std::to_string(images++);
                CopyDiskImage(home, taken);
                if (file.filename() == "PayOpen") fs::resize_file(taken / "PayOpen", at);
                s.st.platform.net().holdWrites(s.st->server().Winsock1(),
                                               [](std::string_view) { return true; });
            });
    };
    // Coin messages a kill inside a write kept from the car park: the restart writes each down
    // as uncertain, and only these are counted from those lines.
    int lostInKills = 0;
    const auto restartOn = [&](const fs::path& image) {
        const std::string held = s.st.platform.net().unwritten(s.st->server().Winsock1());
        lostInKills += Sum(held, R"(AddInsertCoinLog\d?\?S1\?(\d+)\?)");
        CutOffKilled(s.st);
        home = image;
        RestartOnImage(s.st, home);
    };
    const int64_t end = lineMs + 3000;
    for (int64_t t = 0; t <= end; ++t) {
        const bool due = sent < reports && t == static_cast<int64_t>(sent) * apart;
        if (due) {
            s.line(site.com).send("CA1\r");
            ++sent;
        }
        while (!hook && nextKill < kills.size() && kills[nextKill] <= t) {
            ++nextKill;
            if (rng() % 2 == 0) {
                killsSaid += " at " + std::to_string(t) + " ms";
                restartOn(home);
            } else {
                arm();
            }
        }
        // A step that reads fresh bytes is never cut inside: its bytes would be neither read by
        // the station killed there nor waiting in the line for the next.
        if (hook && due) {
            hook.reset();
            s.advance(1);
            arm();
            continue;
        }
        s.advance(1);
        if (hook && !taken.empty()) {
            hook.reset();
            killsSaid += " at " + std::to_string(t) + " ms in write " + std::to_string(killAt);
            restartOn(std::exchange(taken, {}));
        }
    }
    hook.reset();
    s.advance(3000);
    // The minute's sums.
    s.advance(61000);
    const std::string errors = AllErrorLogs(home);
    const OnRecord r = MoneyOnRecord(s.sent("AddInsertCoinLog"), errors);
    // A coin message a kill left between its record and its end is written down as uncertain
    // (it may or may not have reached the car park): such a report is on record, maybe twice.
    const int uncertain = Sum(
        errors,
        R"(uncertain: money message AddInsertCoinLog\d? for payment S1 [^\r\n]*, amount (\d+),)");
    EXPECT_GE(uncertain, lostInKills) << "every coin message a kill kept is written down";
    const int expected = (reports + 1) * site.value;
    const std::string run =
        std::to_string(reports) + " reports " + std::to_string(apart) + " ms apart, killed" +
        killsSaid + ": told " + std::to_string(r.told) + ", refused " + std::to_string(r.refused) +
        ", of no payment " + std::to_string(r.idle) + ", kept from the car park by a kill " +
        std::to_string(lostInKills) + ", uncertain " + std::to_string(uncertain) + "\n" +
        Joined(s.sent("AddInsertCoinLog")) + "\n" + errors;
    EXPECT_LE(r.total(), expected) << "a report on record twice, not as uncertain\n" << run;
    EXPECT_GE(r.total() + uncertain, expected) << "a report on record nowhere\n" << run;
}

class StuckLineKillRuns : public testing::TestWithParam<StuckSite> {};

TEST_P(StuckLineKillRuns, EveryReportIsOnRecordOnceThroughRandomKills) {
    const StuckSite& site = GetParam();
    const unsigned base = StuckSeed(site);
    RunKillSeries(StuckRuns(site), [&](int run) { StuckLineRun(site, base + run); });
}

INSTANTIATE_TEST_SUITE_P(Sites, StuckLineKillRuns, testing::ValuesIn(kStuckSites));

}  // namespace
}  // namespace ps::test
