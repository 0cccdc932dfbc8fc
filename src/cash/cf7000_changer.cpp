#include "cash/cf7000_changer.h"

#include <algorithm>
#include <string>

#include "cash/cash.h"
#include "cash/coin_acceptor.h"
#include "core/conversions.h"
#include "core/scope_exit.h"
#include "reporting/reporting.h"
#include "server/server_link.h"
#include "settings/settings_screen.h"
#include "station/command_tables.h"
#include "station/station.h"

namespace ps {
namespace {

constexpr const char* kHandler = "MSComm17_OnComm";
constexpr char kTubeQuery = 0x0D;

// A deposit runs the coin credit with the changer's differences: no discount-card lock, no
// completion wait, a coin ends a card payment, and money still due switches the notes on again.
// The flags in the order of CoinAcceptorKind: test check last, coin processing, touch prompt,
// repeat rule, hold-off, direct close, card payment cancelled, notes reopened while due.
constexpr CoinAcceptorKind kChangerCredit{"MSComm17", 0,     false, false, false,
                                          false,      false, true,  true,  true};

// Deposit report: 00 10 80 03, the coin byte, the coins now in its tube, one byte not read.
constexpr std::string_view kDepositLead = "00108003";
struct CoinByte {
    uint8_t coin;  // high nibble 4: routed to the cash box, 5: to the tube; low nibble: type
    int value;
    int tube;
};
constexpr CoinByte kCoinBytes[] = {
    {0x40, 5, 0}, {0x41, 10, 1}, {0x42, 50, 2}, {0x43, 50, 3},
    {0x50, 5, 0}, {0x51, 10, 1}, {0x52, 50, 2}, {0x53, 50, 3},
};

// Tube status report: 13, one byte not read, the full flags, the coins in tubes 0 to 3.
constexpr size_t kFullFlagsByte = 2;
constexpr size_t kFirstTubeByte = 3;

const char* const kTubeLabels[] = {"Label71(0)", "Label71(1)", "Label71(2)", "Label71(3)"};
const char* const kIniCounts[] = {"frmIni.Label6(1)", "frmIni.Label6(2)", "frmIni.Label6(3)",
                                  "frmIni.Label6(4)"};
const char* const kIniStates[] = {"frmIni.Label5(4)", "frmIni.Label5(5)", "frmIni.Label5(6)",
                                  "frmIni.Label5(7)"};

uint8_t Byte(std::string_view bytes, size_t i) {
    return i < bytes.size() ? static_cast<uint8_t>(bytes[i]) : 0;
}

}  // namespace

std::string TubeStateText(bool full, int count) {
    if (!full) return "正常";
    return count != 0 ? "已滿" : "故障";
}

Cf7000Changer::Cf7000Changer(Station& station)
    : station_(station),
      port_(station.platform().createSerialPort()),
      timer29_(station.loop().createTimer("Timer29")),
      timerCF7000_(station.loop().createTimer("Timer_CF7000")),
      timerCheckCoin_(station.loop().createTimer("Timer_CheckCoin")),
      timerCoinWarning_(station.loop().createTimer("Timer_CoinWarning")),
      gap_(station.loop().createTimer("MSComm17_Piece")) {
    timer29_->setInterval(3000);
    timerCF7000_->setInterval(250);
    timerCheckCoin_->setInterval(10000);
    timerCoinWarning_->setInterval(60000);
    gap_->setInterval(kCf7000PieceGapMs);
    port_->onReceive(station.guarded(kHandler, [this] { received(); }));
    gap_->onTick(station.guarded(kHandler, [this] { pieceGap(); }));
    timer29_->onTick(station.guarded("Timer29_Timer", [this] { Timer29_Timer(); }));
    timerCF7000_->onTick(station.guarded("Timer_CF7000_Timer", [this] { Timer_CF7000_Timer(); }));
    timerCheckCoin_->onTick(
        station.guarded("Timer_CheckCoin_Timer", [this] { Timer_CheckCoin_Timer(); }));
    timerCoinWarning_->onTick(
        station.guarded("Timer_CoinWarning_Timer", [this] { Timer_CoinWarning_Timer(); }));
}

Cf7000Changer::~Cf7000Changer() = default;

// The frames are built at start-up from EnOneDollar and again by a settings save.
std::string Cf7000Changer::AcceptFrame() const {
    return Bytes(station_.tables().gCF7000AcceptFrame);
}

std::string Cf7000Changer::StopFrame() const {
    return Bytes(station_.tables().gCF7000StopFrame);
}

void Cf7000Changer::ClearState() {
    cmd_.clear();
    mCF7000Query = false;
    mCF7000Warn = false;
    mCF7000WarnCount = 0;
    station_.cash().mCoinWarnHold = 0;
    station_.cash().mCoinWarnSent = false;
}

void Cf7000Changer::received() {
    take(assembler_.feed(port_->readAll()));
    // A reply begun and not finished must be finished within the gap.
    gap_->setEnabled(false);
    if (assembler_.pending()) gap_->setEnabled(true);
}

void Cf7000Changer::pieceGap() {
    gap_->setEnabled(false);
    take(assembler_.flush());
}

void Cf7000Changer::take(const Cf7000ReplyAssembler::Result& r) {
    if (!r.dropped.empty()) {
        const std::string what = " bytes of no reply dropped: " + BytesToHex(r.dropped);
        station_.AddList3Debug(std::string(" -2 ") + kHandler + what);
        station_.WrErrLog(-2, kHandler, what);
    }
    for (const auto& reply : r.replies) {
        // The line opens before the start-up's first wait, so a coin the changer takes while the
        // station starts is read; it is credited once the start-up knows which payment it is for.
        // It waits when the stopped station left a payment open (taken back, settled by the start
        // with its change still to be reported, or reported as it stood with the changer still on
        // for it): credited now, the coin would find no payment on the screen and push that payment
        // out of the journal before its change is written. With none, no payment could own it.
        const bool leftOpen = station_.reporting().ResumablePayment() ||
                              station_.reporting().RecoveredChange() ||
                              !station_.reporting().RecoveredPaymentId().empty();
        if (!station_.cash().Ready() && leftOpen &&
            ClassifyCf7000Reply(BytesToHex(reply)) == Cf7000Report::Deposit) {
            station_.AddList3Debug(std::string(" -14 ") + kHandler +
                                   " deposit held until the start-up ends: " + BytesToHex(reply));
            heldDeposits_.emplace_back(reply);
            continue;
        }
        // Each reply on its own: one that fails leaves the next to be handled.
        station_.guard(kHandler, [&] { MSComm17_OnComm(reply); });
    }
}

void Cf7000Changer::StopLeftOn() {
    if (!port_->isOpen()) return;
    stopAtStart_ = true;
    port_->write(StopFrame());
}

void Cf7000Changer::HandleHeldDeposits(bool afterReport) {
    payingBackHeld_ = afterReport;
    const ScopeExit reset([this] { payingBackHeld_ = false; });
    while (!heldDeposits_.empty()) {
        const std::string reply = std::move(heldDeposits_.front());
        heldDeposits_.pop_front();
        station_.guard(kHandler, [&] { MSComm17_OnComm(reply); });
    }
}

void Cf7000Changer::MSComm17_OnComm(std::string_view reply) {
    switch (ClassifyCf7000Reply(BytesToHex(reply))) {
        case Cf7000Report::Anomaly:
            AnomalyRule();
            break;
        case Cf7000Report::AcceptOn:
            AcceptanceReport(true);
            break;
        case Cf7000Report::AcceptOff:
            AcceptanceReport(false);
            break;
        case Cf7000Report::Deposit:
            DepositReport(reply);
            break;
        case Cf7000Report::TubeStatus:
            TubeStatusReport(reply);
            break;
        case Cf7000Report::None:
            break;
    }
}

void Cf7000Changer::AnomalyRule() {
    Control& status = station_.screen()["Label36"];
    // Only an anomaly that begins from another status is counted.
    if (!status.caption().empty() && status.caption() != "異常") mCF7000Warn = true;
    status.setCaption("異常");
}

void Cf7000Changer::AcceptanceReport(bool on) {
    Screen& screen = station_.screen();
    screen["Label36"].setCaption(on ? "開啟" : "關閉");
    mCF7000Warn = false;
    mCF7000WarnCount = 0;
    if (station_.settingsScreen().Visible()) {
        screen["frmIni.Label17"].setCaption(on ? "已開啟" : "關閉中");
        screen["frmIni.Command15"].setCaption(on ? "結束補幣" : "開始補幣");
    }
    auto& st = station_.state();
    // The confirmation of the start-up's own stop (StopLeftOn) is not yet that of a payment.
    const bool startStop = stopAtStart_ && !on;
    stopAtStart_ = false;
    if (!st.gCF7000Refill && !startStop) {
        // The first confirmation after start-up asks for the tubes at once.
        st.gCF7000Refill = true;
        port_->write(std::string(1, kTubeQuery));
    }
}

void Cf7000Changer::ShowTubes(bool onSettingsScreen) {
    Screen& screen = station_.screen();
    const auto& st = station_.state();
    if (!onSettingsScreen) {
        for (int t = 0; t < 4; ++t)
            screen[kTubeLabels[t]].setCaption(std::to_string(st.gCoinTube[t]));
        return;
    }
    for (int t = 0; t < 4; ++t) screen[kIniCounts[t]].setCaption(std::to_string(st.gCoinTube[t]));
    for (int t = 0; t < 4; ++t)
        screen[kIniStates[t]].setCaption(TubeStateText(st.gCoinTubeState[t], st.gCoinTube[t]));
}

void Cf7000Changer::TubeStatusReport(std::string_view reply) {
    auto& st = station_.state();
    mCF7000Warn = false;
    mCF7000WarnCount = 0;
    const uint8_t full = Byte(reply, kFullFlagsByte);
    for (int t = 0; t < 4; ++t) {
        st.gCoinTubeState[t] = ((full >> t) & 1) != 0;
        // Held one above the count the changer reports, as the payout's tube rules expect.
        st.gCoinTube[t] = static_cast<int16_t>(Byte(reply, kFirstTubeByte + t) + 1);
        lastCounts_[t] = Byte(reply, kFirstTubeByte + t);
    }
    ++tubeReports_;
    HoldBackQueued();
    ShowTubes(false);
    if (station_.settingsScreen().Visible()) ShowTubes(true);
    station_.server().SendCoinWarning();
}

void Cf7000Changer::HoldBackQueued() {
    // Coins asked for by commands still in the queue are promised: the next payout may not draw
    // on them.
    auto& tube = station_.state().gCoinTube;
    for (const Command& c : cmd_)
        if (tube[c.tube] >= 2)
            tube[c.tube] = static_cast<int16_t>(std::max(1, tube[c.tube] - c.coins));
}

void Cf7000Changer::DepositReport(std::string_view reply) {
    Station& s = station_;
    auto& st = s.state();
    mCF7000Warn = false;
    mCF7000WarnCount = 0;
    int value = 0;
    std::string_view place;
    const std::string hex = BytesToHex(reply);
    if (hex.compare(0, kDepositLead.size(), kDepositLead) == 0) {
        const uint8_t coin = Byte(reply, 4);
        for (const auto& c : kCoinBytes) {
            if (c.coin != coin) continue;
            value = c.value;
            place = (coin >> 4) == 4 ? "錢盒" : "錢管";
            st.gPaySession = true;
            st.gCoinTube[c.tube] = static_cast<int16_t>(Byte(reply, 5) + 1);
            if (measuring_ && (coin >> 4) == 5) ++measureIn_[c.tube];
        }
        HoldBackQueued();
        if (s.cash().Timer_CheckCoinHD().enabled()) {
            Control& shown = s.screen()["Label1"];
            shown.setCaption(NumberText(Val(shown.caption()) + value));
            st.gCheckCoinHDCount = 20;
            return;
        }
    }
    ShowTubes(false);
    if (value == 0) {
        s.AddList3Debug(std::string(" -2 ") + kHandler + " deposit of no coin: " + hex);
        return;
    }
    if (s.settingsScreen().Visible()) {
        // The settings screen is open: the coin refills the changer and is not a payment.
        ShowTubes(true);
        const std::string message = "AddSupplyCoinLog?" + std::to_string(value) + "?" +
                                    std::string(place) + "?繳費" +
                                    std::to_string(s.settings().gMachineID) + "?OK";
        if (s.cash().SendOrRecord(message, kHandler)) s.Delay(0.5);
        return;
    }
    if (payingBackHeld_) {
        constexpr std::string_view kWhy = "after the payment's report";
        if (const int owed = s.cash().JudgeLateCoin(kChangerCredit, value, {}, kWhy))
            s.cash().OweCoinBack(kChangerCredit, owed, place, kWhy);
        return;
    }
    // No payment on the screen and none opened since the start: the coin is nobody's to credit,
    // unless the start found a payment a stopped station left, or one it settled just after its
    // off, whose late money it then is.
    if (s.cash().TransactionId().find_first_not_of(' ') == std::string::npos &&
        s.cash().PaymentOfLateCoinAfterStart({}).empty()) {
        const int owed = s.cash().JudgeLateCoin(kChangerCredit, value, {}, "with no payment open");
        if (owed > 0) s.cash().RecordIdleCoin(kChangerCredit, owed);
        return;
    }
    s.cash().CreditCoins(kChangerCredit, value, place);
}

void Cf7000Changer::Timer_CF7000_Timer() {
    if (!port_->isOpen()) return;
    // Exactly one command a tick.
    if (!cmd_.empty()) {
        const Command c = cmd_.front();
        cmd_.pop_front();
        // Written down before the command goes and after it, so a station stopped at any point
        // knows what went out, or that one command may have.
        const bool change = c.payout != 0 && c.payout == changePayout_;
        const int before =
            changeWritten_[0] + changeWritten_[1] + changeWritten_[2] + changeWritten_[3];
        if (change) station_.reporting().ChangePaying(before, c.dollars);
        port_->write(c.bytes);
        if (measuring_ && c.payout != measuredPayout_) measureOther_[c.tube] += c.coins;
        if (change) {
            changeWritten_[c.slot] += c.dollars;
            station_.reporting().ChangeProgress(before + c.dollars);
        }
        return;
    }
    if (mCF7000Query) {
        mCF7000Query = false;
        port_->write(std::string(1, kTubeQuery));
        return;
    }
    if (mCF7000Warn) {
        if (mCF7000WarnCount > 3) {
            // Held until the link is up: the warning goes out at the first tick that can send it.
            auto& server = station_.server();
            if (server.Winsock1().state() == kSockConnected) {
                server.SendServerText(server.Winsock1(), "CoinMacineWarning?OK");
                mCF7000Warn = false;
                mCF7000WarnCount = 0;
            }
        } else {
            mCF7000Warn = false;
            ++mCF7000WarnCount;
        }
    }
    port_->write(Bytes(station_.tables().mCF7000Poll));
}

void Cf7000Changer::Timer_CheckCoin_Timer() {
    timerCheckCoin_->setEnabled(false);
    if (port_->isOpen()) mCF7000Query = true;
}

void Cf7000Changer::Timer29_Timer() {
    Screen& screen = station_.screen();
    const bool accepting = screen["Label36"].caption() == "開啟";
    if (!accepting && !screen["Lab_InPut"].caption().empty()) {
        port_->write(AcceptFrame());
    } else if (accepting) {
        timer29_->setEnabled(false);
    }
}

void Cf7000Changer::Timer_CoinWarning_Timer() {
    Cash& cash = station_.cash();
    if (cash.mCoinWarnHold <= 0) {
        cash.mCoinWarnHold = 0;
        cash.mCoinWarnSent = false;
        timerCoinWarning_->setEnabled(false);
    } else {
        --cash.mCoinWarnHold;
    }
}

}  // namespace ps
