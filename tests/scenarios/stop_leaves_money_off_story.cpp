// Story: the station is stopped (a stop signal) a moment after the car park's fee, while the fee
// reply is still switching its devices on and waits for the hoppers' answer or the note
// validator's second byte; or stopped twice, the second signal ending the program at once. From
// the first stop on no device that takes money is switched on, and each one's last command is off.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sim/note_validator_sim.h"
#include "support/acceptor_log.h"
#include "support/cash_site.h"
#include "support/payment_story.h"

namespace ps::test {
namespace {

// A command of the log that switches a device that takes money on or off; nullopt for the rest
// (the single-byte validator's 02, payouts, queries).
struct Acceptance {
    std::string device;
    bool on;
};
std::optional<Acceptance> AcceptanceOf(const std::string& told) {
    if (told == "NRI on" || told == "NRI off") return Acceptance{"NRI", told == "NRI on"};
    const auto space = told.find(' ');
    const std::string device = told.substr(0, space);
    const std::string what = told.substr(space + 1);
    if (what == "91" || what == "92") return Acceptance{device, what == "91"};
    if (device == "COM4" && what.starts_with("0C"))
        return Acceptance{device, what != "0C0000000F0F"};
    if (device == "COM8" && (what == "3E" || what == "5E")) return Acceptance{device, what == "3E"};
    if (device == "COM8" && what.starts_with("frame "))
        return Acceptance{device, !what.starts_with("frame 00")};
    return std::nullopt;
}

struct StopSite {
    const char* name;
    CashSiteOptions options;
    std::set<int> lines;
    bool ictNotes = false;  // the single-byte note validator on COM8, played by its simulator
};

StopSite CoinsAndIctNotes() {
    // The hoppers answer the fee reply before the note validator goes on, once for each hopper.
    return {"coins, hoppers and the single-byte note validator",
            {.extraIni = "OpenPaperCoin=1\nPaperCoinCom=8\nIsICTPaper=1\n", .extraPorts = {8}},
            {1, 2, 3, 8},
            true};
}

StopSite CoinsFramedNotesTokensChanger() {
    return {"coins, the framed note validator, the token acceptor and the changer",
            {.hopper10Fitted = false,
             .hopper5Fitted = false,
             .extraIni = "OpenPaperCoin=1\nPaperCoinCom=8\nIsICTPaper=0\nCoinCom4=13\n"
                         "TokenMode=1\nTokenMoney=10\nTokenMaxMoney=100\n",
             .extraPorts = {8, 13},
             .changer = true},
            {1, 2, 3, 4, 8, 13}};
}

struct StopCase {
    StopSite site;
    // What the stop comes after: the fee reply, or the operator's hardware test.
    bool hardwareTest;
    int stopAfterMs;
    // A second stop signal this long after the first ends the program at once; 0: none.
    int killAfterMs;
};

// The site, its start (the fee or the hardware test) with the stop scheduled into it, and what
// its devices were told until the program ended or was killed.
struct StopRun {
    explicit StopRun(const StopCase& c) : site(c.site.options) {
        if (c.site.ictNotes) notes.emplace(site.line(8));
        site.st->kiosk().ShowMainScreen();
        site.advance(1500);
        log = std::make_unique<AcceptorLog>(site.st.platform, c.site.lines);
        auto& loop = site.st.loop();
        loop.scheduleIn(c.stopAfterMs, [this] {
            stopAt = log->told().size();
            site.station().state().gQuitProgram = true;
            site.station().Form_Unload();
        });
        if (c.killAfterMs > 0) {
            loop.scheduleIn(c.stopAfterMs + c.killAfterMs, [this] {
                toldAtKill = log->told();
                CutOffKilled(site.st);
            });
        }
        if (c.hardwareTest) {
            site.cash().StartHardwareTest();
        } else {
            site.startPay("StartPay?S1?5?停車費?100?0?1?0?0?t");
        }
        for (int i = 0; i < 400 && !site.st.platform.kiosk().quitRequested() && !toldAtKill; ++i)
            site.advance(100);
    }
    std::vector<std::string> told() { return toldAtKill ? *toldAtKill : log->told(); }

    CashSite site;
    std::unique_ptr<AcceptorLog> log;
    std::optional<size_t> stopAt;
    std::optional<std::vector<std::string>> toldAtKill;
    std::optional<sim::IctValidator> notes;
};

TEST(StopStory, NoDeviceThatTakesMoneyIsLeftOnOrSwitchedOnAfterTheStop) {
    std::vector<StopCase> cases;
    for (int ms : {0, 50, 100, 150, 200, 300, 500}) {
        cases.push_back({CoinsAndIctNotes(), false, ms, 0});
        cases.push_back({CoinsFramedNotesTokensChanger(), false, ms, 0});
    }
    for (int ms : {50, 100, 200}) {
        cases.push_back({CoinsAndIctNotes(), false, ms, 300});
        cases.push_back({CoinsFramedNotesTokensChanger(), false, ms, 300});
    }
    cases.push_back({CoinsAndIctNotes(), true, 1000, 0});
    cases.push_back({CoinsFramedNotesTokensChanger(), true, 1000, 0});
    for (const StopCase& c : cases) {
        SCOPED_TRACE(std::string(c.site.name) + (c.hardwareTest ? ", hardware test" : ", fee") +
                     ", stop after " + std::to_string(c.stopAfterMs) + " ms" +
                     (c.killAfterMs ? ", second stop after " + std::to_string(c.killAfterMs) : ""));
        StopRun run(c);
        ASSERT_TRUE(run.stopAt) << "the stop never came";
        EXPECT_TRUE(run.toldAtKill || run.site.st.platform.kiosk().quitRequested());
        const std::vector<std::string> told = run.told();
        std::map<std::string, bool> last;
        std::string log;
        for (size_t i = 0; i < told.size(); ++i) {
            log += told[i] + (i + 1 == *run.stopAt ? " | stop\n" : "\n");
            const auto a = AcceptanceOf(told[i]);
            if (!a) continue;
            last[a->device] = a->on;
            EXPECT_FALSE(i >= *run.stopAt && a->on) << told[i] << " after the stop\n" << log;
        }
        for (const auto& [device, on] : last) EXPECT_FALSE(on) << device << " left on\n" << log;
        // Its 02 alone switches the single-byte validator neither on nor off.
        if (run.notes) {
            EXPECT_FALSE(run.notes->enabled()) << log;
        }
        if (!run.toldAtKill) {
            EXPECT_TRUE(last.count("COM1") && last.count("COM8")) << log;
        }
    }
}

}  // namespace
}  // namespace ps::test
