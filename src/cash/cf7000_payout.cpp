// Change from the CF7000's tubes: the amount is split into one 50-dollar coin, 10-dollar coins,
// 5-dollar coins and, where the site pays single dollars, 1-dollar steps, each bounded by what
// its tube holds; the commands queue for the pump and the payout is reported to the server. The
// changer confirms no payout: a payment's change counts as paid once its command is written to the
// line, so a station stopped before the pump reached a command reports that coin short.
#include <algorithm>

#include "cash/cash.h"
#include "cash/cf7000_changer.h"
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

// How many coins a step may take from its tube (the tube's stored value is the reported count
// plus one).
enum class TubeBound { OneCoin, StoredLessOne, Stored };

struct Step {
    int coinValue;  // dollars counted per coin
    int tube;       // tube drawn on, also the coin type in the command
    int slot;
    TubeBound bound;
    bool oneDollarOnly;  // taken only with EnOneDollar = 1
};
constexpr Step kSteps[] = {
    {50, 2, 3, TubeBound::OneCoin, false},
    {10, 1, 2, TubeBound::StoredLessOne, false},
    {5, 0, 1, TubeBound::Stored, false},
    {1, 0, 0, TubeBound::Stored, true},
};

std::string PayoutBytes(int coins, int type) {
    const auto b = static_cast<char>(coins * 16 + type);
    return std::string{static_cast<char>(kPayoutCommand), b, b};
}

}  // namespace

struct Cf7000Changer::Split {
    int16_t amount = 0;  // the amount asked, after the cap
    int paid[4] = {};    // dollars each slot's commands pay
    bool used = false;   // at least one command was placed
    uint64_t payout = 0;
    std::vector<Command> commands;
    int total() const { return paid[0] + paid[1] + paid[2] + paid[3]; }
};

Cf7000Changer::Split Cf7000Changer::SplitChange(int16_t amount, int16_t cap) {
    const auto& tube = station_.state().gCoinTube;
    const bool oneDollar = station_.settings().gEnOneDollar == 1;
    Split split;
    split.amount = amount >= cap ? cap : amount;
    int r = split.amount;
    for (const Step& step : kSteps) {
        if (step.oneDollarOnly && !oneDollar) continue;
        const int stock = tube[step.tube];
        if (stock < 2 || r < step.coinValue) continue;  // below 2 the tube counts as empty
        int n = 1;
        switch (step.bound) {
            case TubeBound::OneCoin:
                break;
            case TubeBound::StoredLessOne:
                n = r / step.coinValue;
                if (n > stock) n = stock - 1;
                break;
            case TubeBound::Stored:
                if (step.oneDollarOnly && r > 10) r = 9;
                n = r / step.coinValue;
                if (n > stock) n = stock;
                break;
        }
        // A count above 15 does not fit the command: it goes out as several commands.
        for (int left = n; left > 0; left -= kMostCoinsPerCommand) {
            const int coins = std::min(left, kMostCoinsPerCommand);
            split.commands.push_back(
                {step.slot, PayoutBytes(coins, step.tube), coins * step.coinValue, 0});
        }
        split.paid[step.slot] = n * step.coinValue;
        split.used = true;
        r -= n * step.coinValue;
    }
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

void Cf7000Changer::ReportPayout(const Split& split, const std::string& message,
                                 std::string_view where, bool settlesChange) {
    Station& s = station_;
    auto& server = s.server();
    if (server.Winsock1().state() != kSockConnected)
        server.ReconnectBeforeSend(server.Winsock1(), 1);
    if (!split.used) {
        if (settlesChange) s.reporting().ChangeReported();
        return;
    }
    // A report the link cannot carry goes to the error log with every field.
    if (settlesChange)
        s.reporting().ActGoing({OutsideAct::Kind::ChangeMessage, split.total(), message});
    const bool sent = s.cash().SendOrRecord(message, where);
    // Settled with the send, before its wait, so a stop in the wait does not report it again.
    if (settlesChange) s.reporting().ChangeReported();
    if (sent) {
        timerCheckCoin_->setEnabled(true);
        s.Delay(0.5);
    }
}

void Cf7000Changer::PayChangeByCF7000(int16_t amount) {
    Station& s = station_;
    Split split = SplitChange(amount, kChangeCap);
    Queue(split);
    if (split.used) WaitUntilWritten(split);
    // The changer confirms no payout: what went out on its line is its result, written down with
    // the shortfall (on disk before its line), and the report of it settles the payment's change.
    const std::string message = s.cash().AddCoinLog7000Name() + StepFields(split) + "?" +
                                s.cash().TransactionId() + "?繳費" +
                                std::to_string(s.settings().gMachineID) + "?OK";
    if (amount > 0) {
        // With nothing short and the link up, nothing waits before the report goes: the record
        // of what was paid is also the report's act.
        auto act = s.cash().ShortfallAct("PayChangeByCF7000", amount, split.total());
        const bool shortRecord = act.has_value();
        if (!act && split.used && s.server().Winsock1().state() == kSockConnected)
            act = OutsideAct{OutsideAct::Kind::ChangeMessage, split.total(), message};
        s.reporting().ChangePaid(split.total(), act);
        if (shortRecord) s.cash().ChangeShortfall("PayChangeByCF7000", amount, split.total(), true);
    }
    ReportPayout(split, message, "PayChangeByCF7000", amount > 0);
}

void Cf7000Changer::PayChangeByCF7000Remote(int16_t amount, const std::string& ref1,
                                            const std::string& ref2) {
    Station& s = station_;
    Split split = SplitChange(amount, kRemoteCap);
    Queue(split);
    if (amount > 0)
        s.cash().ChangeShortfall("PayChangeByCF7000Remote " + ref1 + " " + ref2, amount,
                                 split.total(), false);
    const std::string message = "AddCoinLogRemote?" + StepFields(split) + "?" + ref1 + "?" + ref2 +
                                "?" + std::to_string(s.settings().gMachineID) + "?OK";
    ReportPayout(split, message, "PayChangeByCF7000Remote", false);
}

}  // namespace ps
