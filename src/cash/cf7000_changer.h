// The CF7000 coin changer on MSComm17: its replies (acceptance, deposits, tube status,
// anomalies), the command pump that writes one command every 250 ms, the tube query after a
// payout, the repeat of the acceptance frame, the hold of the low-tube warning, and the payout of
// change and of the server's remote payouts from its tubes.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include "cash/cf7000_reply.h"
#include "platform/event_loop.h"
#include "platform/serial_port.h"

namespace ps {

class Station;
struct LateMoney;

// A reply that has begun is finished within this time; the changer's pieces come up to half a
// second apart, so a piece older than this completes nothing.
inline constexpr int kCf7000PieceGapMs = 600;

// The state text of a tube: normal, or full with coins in it, or faulty when the changer calls an
// empty tube full.
std::string TubeStateText(bool full, int count);

class Cf7000Changer {
  public:
    explicit Cf7000Changer(Station& station);
    ~Cf7000Changer();

    SerialPort& port() { return *port_; }
    // Re-sends the acceptance frame every 3 s until the changer reports that it accepts.
    Timer& Timer29() { return *timer29_; }
    // The changer's command queue and status poll, every 250 ms.
    Timer& Timer_CF7000() { return *timerCF7000_; }
    // One-shot, 10 s after a reported payout: asks for the tube status.
    Timer& Timer_CheckCoin() { return *timerCheckCoin_; }
    // Counts the hold of the low-tube warning down, a minute a tick.
    Timer& Timer_CoinWarning() { return *timerCoinWarning_; }

    // Six bytes: 0C, the coin-enable word, the fixed word 00 0F, and the low byte of the sum of
    // bytes 2 to 5. The 5-dollar coin is enabled only with EnOneDollar = 1.
    std::string AcceptFrame() const;
    std::string StopFrame() const;

    // Change after a payment (at most 100) and the server's remote payout (at most 99), split
    // over the tubes and queued for the pump.
    void PayChangeByCF7000(int16_t amount);
    void PayChangeByCF7000Remote(int16_t amount, const std::string& ref1, const std::string& ref2);
    // Money owed back after a payment's change, paid as change of its own under that payment.
    void PayBackLateMoney(const LateMoney& late);
    // A payout of change is being split, written or measured.
    bool PayingChange() const { return paying_; }

    // One whole reply of the changer, as bytes.
    void MSComm17_OnComm(std::string_view reply);
    // The start-up's stop of a changer a stopped station may have left taking coins.
    void StopLeftOn();
    // Deposits the changer reported while the station started: held until the payment a
    // stopped station left open is back on the screen, then handled as the live path does.
    // afterReport: that payment was not taken back (it was reported or written down as it
    // stood): each deposit is none of its money, written down and paid back whole.
    bool DepositsHeld() const { return !heldDeposits_.empty(); }
    void HandleHeldDeposits(bool afterReport = false);
    void Timer_CF7000_Timer();
    void Timer_CheckCoin_Timer();
    void Timer29_Timer();
    void Timer_CoinWarning_Timer();
    // The start-up state of the pump and the warnings.
    void ClearState();

    // A payout command waiting for the pump: its slot (3 the 50-dollar coin, 2 the 10, 1 the 5,
    // 0 the 1-dollar step), its three bytes, the dollars it pays and the payout it belongs to.
    // Payouts queue behind each other, so a command is never replaced before it was written.
    struct Command {
        int slot;
        std::string bytes;
        int dollars = 0;
        uint64_t payout = 0;
        int tube = 0;   // the tube it draws on
        int coins = 0;  // the coins it asks for
    };
    const std::deque<Command>& mCF7000Cmd() const { return cmd_; }
    bool mCF7000Query = false;     // send the tube status query at the next free tick
    bool mCF7000Warn = false;      // an anomaly began and is still to be counted
    int16_t mCF7000WarnCount = 0;  // anomalies since the last acceptance, deposit or tube report

  private:
    struct Split;
    void PayCoinsOut(int16_t amount, const LateMoney* late);
    Split SplitChange(int16_t amount, int16_t cap);
    // Waits while the pump writes the commands of a payment's change; those it cannot write are
    // taken off the queue, never to go out. The split then holds what went out on the line.
    void WaitUntilWritten(Split& split);
    // Reads the tubes after a payment's change went out on the line: the split then holds what
    // the changer paid. before: the coins in each tube before the payout.
    void MeasurePaid(Split& split, const std::array<int, 4>& before);
    // Asks for the tube status and waits a short while for it; false when none came.
    bool ReadTubes();
    static std::string StepFields(const Split& split);
    void Queue(Split& split);
    // settlesChange: the payout is a payment's change, settled in the open payment by its report.
    // id: the payment whose report the message follows (empty for a remote payout); evenNothing:
    // reported also when nothing was paid (the server asked for it).
    void ReportPayout(const Split& split, const std::string& message, std::string_view where,
                      bool settlesChange, const std::string& id, bool evenNothing = false);

    void received();
    void pieceGap();
    void take(const Cf7000ReplyAssembler::Result& r);
    void AnomalyRule();
    void AcceptanceReport(bool on);
    void TubeStatusReport(std::string_view reply);
    void DepositReport(std::string_view reply);
    void HoldBackQueued();
    void ShowTubes(bool onSettingsScreen);

    Station& station_;
    std::unique_ptr<SerialPort> port_;
    std::unique_ptr<Timer> timer29_, timerCF7000_, timerCheckCoin_, timerCoinWarning_, gap_;
    Cf7000ReplyAssembler assembler_;
    std::deque<Command> cmd_;
    uint64_t payouts_ = 0;
    // The payment's change being paid: its payout, and the dollars of each slot written so far.
    uint64_t changePayout_ = 0;
    int changeWritten_[4] = {};
    // While a payment's change is measured: coins the changer took into each tube, and coins
    // other payouts' commands asked of each tube since.
    bool paying_ = false;  // a payout of change is being split, written or measured
    bool measuring_ = false;
    uint64_t measuredPayout_ = 0;
    std::array<int, 4> measureIn_{};
    std::array<int, 4> measureOther_{};
    // The coin counts of the last tube status report, and how many reports came.
    std::array<int, 4> lastCounts_{};
    uint64_t tubeReports_ = 0;
    std::deque<std::string> heldDeposits_;
    bool payingBackHeld_ = false;
    bool stopAtStart_ = false;
};

}  // namespace ps
