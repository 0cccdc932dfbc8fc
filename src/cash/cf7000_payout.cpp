// Change from the CF7000's tubes: the amount is split into one 50-dollar coin, 10-dollar coins,
// 5-dollar coins and, where the site pays single dollars, 1-dollar steps, each bounded by what
// its tube holds; the commands queue for the pump and the payout is reported to the server. The
// changer confirms no payout: a payment's change counts as paid once its command is written to the
// line, so a station stopped before the pump reached a command reports that coin short.
#include <algorithm>
#include <array>
#include <optional>

#include "cash/cash.h"
#include "cash/cf7000_changer.h"
#include "core/outside_text.h"
#include "core/scope_exit.h"
#include "reporting/reporting.h"
#include "server/server_link.h"
#include "station/station.h"

namespace ps {
namespace {

constexpr uint8_t kPayoutCommand = 0x0E;
// The count sits in the high nibble of the coin byte.
constexpr int kMostCoinsPerCommand = 15;
constexpr int16_t kChangeCap = 100;
constexpr int16_t kRemoteCap = 99;
// Where money owed back after the change is written down when the changer cannot pay it.
constexpr const char* kLateWhere = "PayChangeByCF7000 coin after the close";

// How many coins a step may take from its tube: the 50-dollar step one, the others as many as
// the tube holds.
enum class TubeBound { OneCoin, Held };

struct Step {
    int coinValue;  // dollars counted per coin
    int tube;       // tube drawn on, also the coin type in the command
    int slot;
    TubeBound bound;
    bool oneDollarOnly;  // taken only with EnOneDollar = 1
};
constexpr Step kSteps[] = {
    {50, 2, 3, TubeBound::OneCoin, false},
    {10, 1, 2, TubeBound::Held, false},
    {5, 0, 1, TubeBound::Held, false},
    {1, 0, 0, TubeBound::Held, true},
};
// Each tube's coins are held as the changer's count plus one.
int CoinsIn(int16_t stored) {
    return stored >= 2 ? stored - 1 : 0;
}
// After its last command the tubes are read about once a second. A changer lowers its counts
// only once its coins are out, which can take seconds after the command (up to 6 s seen for a
// few coins): its tubes are read until they show every coin asked gone, or until the coins
// asked have had time to go out, never stopping at counts that merely stayed the same.
constexpr double kPayoutSettleSeconds = 1.0;
constexpr int64_t kPayoutStartMs = 8000;
constexpr int64_t kPayoutPerCoinMs = 500;
constexpr int64_t kTubeReplyWaitMs = 1500;

std::string PayoutBytes(int coins, int type) {
    const auto b = static_cast<char>(coins * 16 + type);
    return std::string{static_cast<char>(kPayoutCommand), b, b};
}

}  // namespace

struct Cf7000Changer::Split {
    int16_t amount = 0;  // the amount asked, after the cap
    int paid[4] = {};    // dollars each slot's commands pay
    int coins[4] = {};   // coins each slot's commands ask for
    bool used = false;   // at least one command was placed
    uint64_t payout = 0;
    std::vector<Command> commands;
    int total() const { return paid[0] + paid[1] + paid[2] + paid[3]; }
};

Cf7000Changer::Split Cf7000Changer::SplitChange(int16_t amount, int16_t cap) {
    auto& tube = station_.state().gCoinTube;
    const bool oneDollar = station_.settings().gEnOneDollar == 1;
    Split split;
    split.amount = amount >= cap ? cap : amount;
    int r = split.amount;
    // Never more coins than a tube holds: the 5- and 1-dollar steps share tube 0.
    int held[4];
    for (int t = 0; t < 4; ++t) held[t] = CoinsIn(tube[t]);
    for (const Step& step : kSteps) {
        if (step.oneDollarOnly && !oneDollar) continue;
        if (held[step.tube] < 1 || r < step.coinValue) continue;
        int n = 1;
        if (step.bound == TubeBound::Held) {
            if (step.oneDollarOnly && r > 10) r = 9;
            n = std::min(r / step.coinValue, held[step.tube]);
        }
        if (n < 1) continue;
        // A count above 15 does not fit the command: it goes out as several commands.
        for (int left = n; left > 0; left -= kMostCoinsPerCommand) {
            const int coins = std::min(left, kMostCoinsPerCommand);
            split.commands.push_back({step.slot, PayoutBytes(coins, step.tube),
                                      coins * step.coinValue, 0, step.tube, coins});
        }
        split.paid[step.slot] = n * step.coinValue;
        split.coins[step.slot] = n;
        split.used = true;
        held[step.tube] -= n;
        r -= n * step.coinValue;
    }
    // The tubes as they will be once the changer paid: a payout asked for before its tube
    // status comes back draws on what is left, never on coins already promised.
    for (int t = 0; t < 4; ++t)
        if (tube[t] >= 2) tube[t] = static_cast<int16_t>(held[t] + 1);
    return split;
}

std::string Cf7000Changer::StepFields(const Split& split) {
    return std::to_string(split.paid[3]) + "?" + std::to_string(split.paid[2]) + "?" +
           std::to_string(split.paid[1]) + "?" + std::to_string(split.paid[0]) + "?" +
           std::to_string(split.amount);
}

void Cf7000Changer::Queue(Split& split) {
    split.payout = ++payouts_;
    for (auto c : split.commands) {
        c.payout = split.payout;
        cmd_.push_back(c);
    }
}

void Cf7000Changer::WaitUntilWritten(Split& split) {
    Station& s = station_;
    changePayout_ = split.payout;
    for (int& w : changeWritten_) w = 0;
    auto queued = [&] {
        return std::any_of(cmd_.begin(), cmd_.end(),
                           [&](const Command& c) { return c.payout == split.payout; });
    };
    // One command a tick, behind whatever was queued before; a pump that stops ends the wait.
    const int64_t deadline = s.loop().monotonicMs() +
                             static_cast<int64_t>(cmd_.size() + 2) * timerCF7000_->interval() +
                             1000;
    while (queued() && port_->isOpen() && timerCF7000_->enabled() &&
           s.loop().monotonicMs() < deadline)
        s.Delay(0.05);
    const auto left = std::remove_if(cmd_.begin(), cmd_.end(),
                                     [&](const Command& c) { return c.payout == split.payout; });
    if (left != cmd_.end()) {
        s.AddList3Debug(" -9 PayChangeByCF7000 payout commands not written: " +
                        std::to_string(cmd_.end() - left));
        cmd_.erase(left, cmd_.end());
    }
    changePayout_ = 0;
    split.used = false;
    for (int slot = 0; slot < 4; ++slot) {
        split.paid[slot] = changeWritten_[slot];
        split.used = split.used || changeWritten_[slot] > 0;
    }
}

bool Cf7000Changer::ReadTubes() {
    Station& s = station_;
    const uint64_t seen = tubeReports_;
    mCF7000Query = true;
    const int64_t deadline = s.loop().monotonicMs() + kTubeReplyWaitMs;
    while (tubeReports_ == seen && port_->isOpen() && timerCF7000_->enabled() &&
           s.loop().monotonicMs() < deadline)
        s.Delay(0.05);
    return tubeReports_ != seen;
}

void Cf7000Changer::MeasurePaid(Split& split, const std::array<int, 4>& before) {
    // The changer confirms no payout and pays what its tube holds: its tube counts after the
    // payout tell what it paid. Coins it took into a tube meanwhile, and coins other payouts
    // paid meanwhile, are counted out of the difference.
    Station& s = station_;
    // The coins each slot's written commands asked for (slot 3 the 50, 2 the 10, 1 the 5, 0 the
    // single dollars).
    constexpr int kSlotValue[4] = {1, 5, 10, 50};
    int written[4];
    int coins = 0;
    for (int slot = 0; slot < 4; ++slot) {
        written[slot] = split.paid[slot] / kSlotValue[slot];
        coins += written[slot];
    }
    const int64_t until = s.loop().monotonicMs() + kPayoutStartMs + coins * kPayoutPerCoinMs;
    // The latest reading: a coin a later reading shows gone is paid, whatever an earlier said.
    std::optional<std::array<int, 4>> gone;
    while (port_->isOpen() && timerCF7000_->enabled() && s.loop().monotonicMs() < until) {
        s.Delay(kPayoutSettleSeconds);
        if (!ReadTubes()) continue;
        std::array<int, 4> g{};
        for (int t = 0; t < 4; ++t)
            g[t] = before[t] + measureIn_[t] - lastCounts_[t] - measureOther_[t];
        gone = g;
        if (g[2] >= written[3] && g[1] >= written[2] && g[0] >= written[1] + written[0]) break;
    }
    measuring_ = false;
    if (!gone) {
        s.AddList3Debug(" -9 PayChangeByCF7000 no tube status after the payout");
        s.WrErrLog(-9, "PayChangeByCF7000",
                   " no tube status after the payout: what went out on the line counts as paid");
        return;
    }
    auto take = [&](int tube, int want) {
        const int n = std::clamp((*gone)[tube], 0, want);
        (*gone)[tube] -= n;
        return n;
    };
    const int n50 = take(2, written[3]);
    const int n10 = take(1, written[2]);
    const int n5 = take(0, written[1]);
    const int n1 = take(0, written[0]);
    const int paid[4] = {n1, n5 * 5, n10 * 10, n50 * 50};
    for (int slot = 0; slot < 4; ++slot) split.paid[slot] = paid[slot];
    split.used = paid[0] + paid[1] + paid[2] + paid[3] > 0 || split.used;
}

void Cf7000Changer::ReportPayout(const Split& split, const std::string& message,
                                 std::string_view where, bool settlesChange, const std::string& id,
                                 bool evenNothing) {
    Station& s = station_;
    auto& server = s.server();
    if (server.Winsock1().state() != kSockConnected)
        server.ReconnectBeforeSend(server.Winsock1(), 1);
    if (!split.used && !evenNothing) {
        if (settlesChange) s.reporting().ChangeReported();
        return;
    }
    // A report the link cannot carry goes to the error log with every field.
    if (settlesChange)
        s.reporting().ActGoing({OutsideAct::Kind::ChangeMessage, split.total(), message});
    const bool sent = s.reporting().SendChangeMessage(message, where, id);
    // Settled with the send, before its wait, so a stop in the wait does not report it again.
    if (settlesChange) s.reporting().ChangeReported();
    if (sent) {
        if (split.used) timerCheckCoin_->setEnabled(true);
        s.Delay(0.5);
    }
}

void Cf7000Changer::PayChangeByCF7000(int16_t amount) {
    PayCoinsOut(amount, nullptr);
}

void Cf7000Changer::PayCoinsOut(int16_t amount, const LateMoney* late) {
    Station& s = station_;
    // Until its report is settled: money owed back waits behind it.
    paying_ = true;
    const ScopeExit paying([this] { paying_ = false; });
    // The payment whose change it is, as it stood when the payout began: the tubes may take
    // seconds to show what was paid.
    const std::string id = late ? late->id : s.cash().TransactionId();
    const std::string name =
        late ? s.cash().AddCoinLog7000Name(late->mode) : s.cash().AddCoinLog7000Name();
    // The tubes are read first: coins taken out by hand since the last reading are not asked for.
    if (amount > 0 && port_->isOpen()) ReadTubes();
    std::array<int, 4> before{};
    for (int t = 0; t < 4; ++t) before[t] = CoinsIn(s.state().gCoinTube[t]);
    Split split = SplitChange(amount, kChangeCap);
    Queue(split);
    if (split.used) {
        measuring_ = true;
        measuredPayout_ = split.payout;
        measureIn_ = {};
        measureOther_ = {};
        WaitUntilWritten(split);
        if (split.used) MeasurePaid(split, before);
        measuring_ = false;
    }
    const std::string message = name + StepFields(split) + "?" + id + "?繳費" +
                                std::to_string(s.settings().gMachineID) + "?OK";
    // Money owed back after the change is paid as change of its own where the journal holds it
    // as such; without it only what the changer could not pay is written down.
    const bool journaled = !late || late->journaled;
    if (late && !journaled) {
        s.cash().RecordChangeShortfallOf(id, kLateWhere, amount, split.total());
        ReportPayout(split, message, "PayChangeByCF7000", false, id);
        return;
    }
    if (amount > 0) {
        // With nothing short and the link up, nothing waits before the report goes: the record
        // of what was paid is also the report's act.
        auto act = s.cash().ShortfallActOf(id, late ? kLateWhere : "PayChangeByCF7000", amount,
                                           split.total());
        const bool shortRecord = act.has_value();
        if (!act && split.used && s.server().Winsock1().state() == kSockConnected)
            act = OutsideAct{OutsideAct::Kind::ChangeMessage, split.total(), message};
        // A payback whose payment the journal no longer holds as such settles nothing there.
        const bool settles = !late || s.reporting().JournalsChangeOf(id);
        if (settles) s.reporting().ChangePaid(split.total(), act);
        if (shortRecord && late) {
            s.cash().RecordChangeShortfallOf(id, kLateWhere, amount, split.total());
        } else if (shortRecord) {
            s.cash().ChangeShortfall("PayChangeByCF7000", amount, split.total(), true);
        }
        ReportPayout(split, message, "PayChangeByCF7000", settles, id);
        return;
    }
    ReportPayout(split, message, "PayChangeByCF7000", false, id);
}

void Cf7000Changer::PayBackLateMoney(const LateMoney& late) {
    PayCoinsOut(static_cast<int16_t>(std::min(late.amount, 1000)), &late);
}

void Cf7000Changer::PayChangeByCF7000Remote(int16_t amount, const std::string& ref1,
                                            const std::string& ref2) {
    Station& s = station_;
    Split split = SplitChange(amount, kRemoteCap);
    Queue(split);
    if (amount > 0)
        s.cash().ChangeShortfall(
            "PayChangeByCF7000Remote " + QuotedOutside(ref1) + " " + QuotedOutside(ref2), amount,
            split.total(), false);
    const std::string message = "AddCoinLogRemote?" + StepFields(split) + "?" + ref1 + "?" + ref2 +
                                "?" + std::to_string(s.settings().gMachineID) + "?OK";
    // The car park hears what was paid also when that is nothing (tubes too short).
    ReportPayout(split, message, "PayChangeByCF7000Remote", false, "", amount > 0);
}

}  // namespace ps
