// The acceptance commands: 02 "91" 03 switches a group of cash acceptors on, 02 "92" 03 off.
// Text acceptors get the text itself; the coin changer, the note validator and the NRI validator
// get a frame or a library call of their own.
#include <algorithm>
#include <cmath>

#include "cash/acceptance_order.h"
#include "cash/cash.h"
#include "cash/cf7000_changer.h"
#include "cash/coin_acceptor.h"
#include "cash/counting_hopper.h"
#include "cash/note_validator.h"
#include "cash/nri_coin_validator.h"
#include "cash/text_report.h"
#include "cash/token_acceptor.h"
#include "core/conversions.h"
#include "reporting/reporting.h"
#include "settings/settings_screen.h"
#include "station/station.h"

namespace ps {
namespace {

void WriteIfOpen(SerialPort& port, std::string_view bytes) {
    if (port.isOpen()) port.write(bytes);
}

}  // namespace

bool Cash::MayTakeMoney(const std::string& command) {
    // Money the station cannot write down is never taken: no acceptor goes on, whichever path
    // asks (the fee reply, the countdown's wake-ups, the token acceptor, a credit). The operator's
    // hardware test credits nothing and may run. Once a stop was asked nothing goes on at all,
    // the hardware test's acceptors neither: the program ends with every device off.
    if (!CommandHas(command, "91")) return true;
    if (mStopAsked) return false;
    return Timer_CheckCoinHD().enabled() || station().reporting().JournalWritable();
}

bool Cash::HardwareTestHoldsOff() {
    // The operator's hardware test keeps the acceptors on while its count is above 1: an "off"
    // through SendCom or SendCom3 (the idle one every second above all) does not end it. A stop
    // ends it.
    return Timer_CheckCoinHD().enabled() && station().state().gCheckCoinHDCount > 1 && !mStopAsked;
}

bool Cash::SendComReaches(const std::string& command) {
    // While the settings screen is up its refill owns the changer.
    if (station().settingsScreen().Visible()) return false;
    if (!MayTakeMoney(command)) return false;
    return !(HardwareTestHoldsOff() && CommandHas(command, "92"));
}

bool Cash::SendCom3Reaches(const std::string& command) {
    if (!MayTakeMoney(command)) return false;
    return CommandHas(command, "91") || !CommandHas(command, "92") || !HardwareTestHoldsOff();
}

SerialPort& Cash::CoinLine(size_t index) {
    return CoinReader(index).port();
}

TextReportReader& Cash::CoinReader(size_t index) {
    return index == 0 ? *mscomm1_ : index == 1 ? *mscomm5_ : *mscomm9_;
}

uint64_t Cash::ReadCoinLineBeforeCommand(size_t index) {
    return ReadMoneyLineNow(CoinReader(index));
}

uint64_t Cash::ReadMoneyLineNow(TextReportReader& reader) {
    // What waits at the port now was sent while the acceptor was as it was before this command:
    // read before the command goes out, it is told from what the line sends after it by the read
    // that brought it, whenever the station handles it and however late the system would have
    // handed it over.
    if (!reader.port().isOpen()) return 0;
    if (!mLinesLeftAtExit) reader.readWaiting();
    return reader.reads();
}

void Cash::HandleMoneyOnItsWay() {
    // Nothing reads the lines after the exit's off.
    if (mLinesLeftAtExit) return;
    // Every line that takes money is read as before an off, and what it sent is handled now, for
    // the screen it was sent under, before anything changes that screen: a coin report still in
    // its quiet gap as the next car's fee came was otherwise credited to that car.
    for (TextReportReader* line : MoneyLines()) ReadMoneyLineNow(*line);
    for (TextReportReader* line : MoneyLines()) line->handleNow();
    // The changer, the integrated coin machine and the note validator handle what they read at
    // once: only what the system holds and the station has not heard of yet waits.
    for (SerialPort* port : {&MSComm17(), &MSComm14(), &MSComm8()})
        if (port->isOpen()) port->receiveWaiting();
}

// Each group operation is its devices' own commands in a fixed order, behind the group's gates.

void Cash::SendCom(const std::string& command) {
    if (!SendComReaches(command)) return;
    TellCoinAcceptor(0, command);
    TellChanger(command);
    TellNriValidator(command);
}

void Cash::SendCom2(const std::string& command) {
    if (!MayTakeMoney(command)) return;
    TellCoinAcceptor(1, command);
    TellCoinAcceptor(2, command);
    TellTokenAcceptor(command);
}

void Cash::SendCom3(const std::string& command) {
    if (!SendCom3Reaches(command)) return;
    TellNoteValidator(command);
    // A payout the counting hoppers count keeps them on until its own "off": the note
    // validator's commands (its "off" every second between payments above all) leave them be.
    if (!mHoppersCounting) SendCom10(command);
}

void Cash::SendCom4(const std::string& command) {
    if (!MayTakeMoney(command)) return;
    TellTokenAcceptor(command);
}

void Cash::SendCom10(const std::string& command) {
    for (size_t i = 0; i < std::size(counting_); ++i) TellCountingHopper(i, command);
}

void Cash::NoteCoinAcceptance(const std::string& command) {
    if (!MSComm1().isOpen() && !MSComm5().isOpen() && !MSComm9().isOpen()) return;
    if (CommandHas(command, "91")) {
        mCoinAcceptorsOn = true;
        KeepSerialLooks();
    }
    // Off once no coin acceptor is left on: a faulty line's own off leaves the others on.
    if (!CommandHas(command, "92")) return;
    mCoinAcceptorsOn = false;
    for (size_t i = 0; i < std::size(kCoinAcceptors); ++i) {
        const auto it = mLateCoinWindows.find(kCoinAcceptors[i].port);
        if (CoinLine(i).isOpen() && it != mLateCoinWindows.end() && it->second.on)
            mCoinAcceptorsOn = true;
    }
}

void Cash::TellCoinAcceptor(size_t index, const std::string& command) {
    // Before an on as before an off: a report at the port then was sent while the acceptor was
    // off, none of the payment the on is for.
    const bool toldOnOrOff = CommandHas(command, "92") || CommandHas(command, "91");
    const uint64_t readsBefore = toldOnOrOff ? ReadCoinLineBeforeCommand(index) : 0;
    if (CommandHas(command, "91") && CoinLine(index).isOpen())
        LineTakesMoneyAgain(CoinReader(index));
    if (CoinLine(index).isOpen()) KeepAcceptanceOnDisk(CoinReader(index).name(), command);
    WriteIfOpen(CoinLine(index), command);
    if (CoinLine(index).isOpen())
        NoteLateCoinWindow(kCoinAcceptors[index].port, command, false, readsBefore);
    NoteCoinAcceptance(command);
    if (CommandHas(command, "91")) mCoinLines[index].switchedOn();
}

void Cash::KeepAcceptanceOnDisk(const std::string& line, const std::string& command) {
    // What the line read before is on disk already: the journal tells it from what comes after.
    // Only an off that ends what the payment takes holds what comes after it: one while the
    // payment still wants money (the tokens' cap, a faulty line's own off) leaves the line's
    // reports the payment's, at a start as in the live station.
    if (CommandHas(command, "92") && (mStopAsked || !WantsMoneyTaken()))
        station().reporting().AcceptorToldOff(line);
    if (CommandHas(command, "91")) station().reporting().AcceptorToldOn(line);
}

void Cash::TellChanger(const std::string& command) {
    if (!MSComm17().isOpen()) return;
    NoteLateCoinWindow("MSComm17", command);
    if (CommandHas(command, "92")) {
        MSComm17().write(cf7000().StopFrame());
        cf7000().Timer29().setEnabled(false);
    } else if (CommandHas(command, "91")) {
        MSComm17().write(cf7000().AcceptFrame());
        cf7000().Timer29().setEnabled(true);
    }
}

void Cash::TellNriValidator(const std::string& command) {
    auto& st = station().state();
    if (station().settings().gEnNRI == 0) return;
    Control& status = station().screen()["Label36"];
    KeepAcceptanceOnDisk(std::string(NriCoinValidator::kLine), command);
    NoteLateCoinWindow("NRI", command);
    if (CommandHas(command, "92")) {
        st.gNRICoinState = "Stop_Coin";
        if (static_cast<int16_t>(nri().setpaymentmanager(0, 1, 1, 0)) != 0) {
            status.setCaption("異常");
        } else {
            status.setCaption("關閉");
            nri().NRI_GetCoinCount();
        }
    } else if (CommandHas(command, "91")) {
        if (static_cast<int16_t>(nri().setpaymentmanager(0, 0, 1, 0)) != 0) {
            status.setCaption("異常");
        } else {
            status.setCaption("開啟");
            st.gNRICoinState = "Start_Coin";
            nri().setpaymentmanager(0, 5, 0, 0);
        }
    }
}

void Cash::TakeBackNriAcceptance() {
    // The stopped station left the validator on for this payment, and no off has gone out since
    // this start: its coins are the payment's, as a coin acceptor's left on are, until the
    // payment's end tells it off. Taken for off, they would be late coins of an off never sent,
    // held to a bound that an honest driver's third coin passes.
    if (!mNriStarted || station().settings().gEnNRI == 0) return;
    NoteLateCoinWindow("NRI", kAcceptOn);
    station().state().gNRICoinState = "Start_Coin";
}

bool Cash::TokensUnderCaps() {
    // Tokens are accepted only while the token money and hours granted stay below their caps.
    const auto& s = station().settings();
    auto& screen = station().screen();
    return Val(screen["Label74"].caption()) < s.gTokenMaxMoney &&
           Val(screen["Lab_Discount"].caption()) < s.gTokenMaxHour;
}

void Cash::TellTokenAcceptor(const std::string& command) {
    if (!MSComm13().isOpen()) return;
    if (CommandHas(command, "91") && !TokensUnderCaps()) return;
    if (CommandHas(command, "91")) LineTakesMoneyAgain(tokenAcceptor().reader());
    KeepAcceptanceOnDisk(tokenAcceptor().reader().name(), command);
    MSComm13().write(command);
    NoteLateCoinWindow("MSComm13", command);
    if (CommandHas(command, "92")) mTokenAcceptorOn = false;
    if (!CommandHas(command, "91")) return;
    mTokenAcceptorOn = true;
    tokenAcceptor().AcceptanceOn();
    KeepSerialLooks();
}

void Cash::TellNoteValidator(const std::string& command) {
    const auto& s = station().settings();
    auto& screen = station().screen();
    // The single-byte validator: 02, then its on or off byte after 0.2 s. Other events run in
    // that wait: a command asked in it (a stop's off, the countdown's end) is the last word and
    // this one's byte is not written after it; an on the station may no longer give (a stop was
    // asked, the journal went down) goes out as the off byte.
    auto ict = [&](bool on) {
        if (noteValidator().CommandWaits(on)) return;
        noteValidator().StationAccepts();
        WriteIfOpen(MSComm8(), "\x02");
        const uint64_t asked = ++mIctCommandsAsked;
        station().Delay(0.2);
        if (asked != mIctCommandsAsked) return;
        if (on && !MayTakeMoney(kAcceptOn)) on = false;
        WriteIfOpen(MSComm8(), on ? "\x3E" : "\x5E");
        NoteLateCoinWindow("MSComm8", on ? kAcceptOn : kAcceptOff);
    };
    if (CommandHas(command, "91")) {
        if (!s.gIsICTPaper) {
            const double due = std::nearbyint(Val(screen["Lab_NeedPay2"].caption()) -
                                              Val(screen["Lab_Pay"].caption()));
            const auto mask =
                BillChannelMaskForAmount(static_cast<int16_t>(std::clamp(due, -32768.0, 32767.0)));
            const std::string frame = noteValidator().BuildFrame(mask, 0x09, 0x00);
            WriteIfOpen(MSComm8(), frame);
            NoteLateCoinWindow("MSComm8", command);
        } else {
            ict(true);
        }
    } else if (CommandHas(command, "92")) {
        if (!s.gIsICTPaper) {
            const std::string frame = noteValidator().BuildFrame(0x00, 0x09, 0x00);
            WriteIfOpen(MSComm8(), frame);
            NoteLateCoinWindow("MSComm8", command);
        } else {
            ict(false);
        }
    }
}

void Cash::TellCountingHopper(size_t index, const std::string& command) {
    SerialPort& line = counting_[index]->port();
    WriteIfOpen(line, command);
    if (line.isOpen() && CommandHas(command, "91")) KeepSerialLooks();
}

void Cash::KeepSerialLooks() {
    mSerialLooksWantedAtMs = station().loop().monotonicMs();
    if (timerSerialLooks_->enabled()) return;
    station().platform().setSerialLooks(true);
    timerSerialLooks_->setEnabled(true);
}

bool Cash::SerialLooksWanted() {
    return !mReady || mCoinAcceptorsOn || mTokenAcceptorOn || mHoppersCounting || mHopperBusy ||
           PaymentOpenOnScreen() || PayingBackLateMoney() || Timer_CheckCoinHD().enabled();
}

void Cash::Timer_SerialLooks_Timer() {
    const int64_t now = station().loop().monotonicMs();
    if (SerialLooksWanted()) mSerialLooksWantedAtMs = now;
    if (now - mSerialLooksWantedAtMs < kSerialLooksAfterMs) return;
    timerSerialLooks_->setEnabled(false);
    station().platform().setSerialLooks(false);
}

void Cash::CloseCoinAndPaper(AcceptanceWalk off) {
    // The payment takes no more money: its acceptors as StopTakingMoney, its countdown reloaded.
    mCoinStop = true;
    StopTakingMoney(off);
    station().state().gCoinTimeLeft = station().settings().gCoinTime;
}

FittedAcceptors Cash::Fitted() {
    const auto& s = station().settings();
    return {.coinCom = s.gCoinCom,
            .coinCom2 = s.gCoinCom2,
            .coinCom3 = s.gCoinCom3,
            .coinCom4 = s.gCoinCom4,
            .openPaperCoin = s.gOpenPaperCoin,
            .changerOpen = MSComm17().isOpen(),
            .enNRI = s.gEnNRI};
}

void Cash::WalkAcceptors(AcceptanceWalk walk, const std::string& command) {
    WalkAcceptorGroups(
        walk, [this] { return Fitted(); },
        [&](AcceptanceSender sender) {
            station().guard(command == kAcceptOff ? "StopTakingMoney" : "SwitchAcceptorsOn", [&] {
                switch (sender) {
                    case AcceptanceSender::SendCom:
                        SendCom(command);
                        break;
                    case AcceptanceSender::SendCom2:
                        SendCom2(command);
                        break;
                    case AcceptanceSender::SendCom3:
                        SendCom3(command);
                        break;
                }
            });
        });
}

void Cash::StopTakingMoney(AcceptanceWalk off) {
    // The payment stays open: a coin already on its way is still credited, and the countdown ends
    // the payment as it would.
    WalkAcceptors(off, kAcceptOff);
}

void Cash::SwitchAcceptorsOn() {
    WalkAcceptors(AcceptanceWalk::AllOn, kAcceptOn);
}

void Cash::SwitchMoneyTakersOff() {
    // Each device through its own command, which notes when it was told; a closed line is
    // skipped. The counting hoppers go off with the note validator as its group's off tells them,
    // unless they count a payout.
    for (size_t i = 0; i < mCoinLines.size(); ++i) TellCoinAcceptor(i, kAcceptOff);
    TellTokenAcceptor(kAcceptOff);
    if (MSComm8().isOpen()) TellNoteValidator(kAcceptOff);
    if (!mHoppersCounting) SendCom10(kAcceptOff);
    TellChanger(kAcceptOff);
    TellNriValidator(kAcceptOff);
}

bool Cash::MoneyTakerOn() {
    const bool told = std::any_of(mLateCoinWindows.begin(), mLateCoinWindows.end(),
                                  [](const auto& w) { return w.second.on; });
    return told || mCoinAcceptorsOn || mTokenAcceptorOn || cf7000().Timer29().enabled() ||
           Timer_CheckCoinHD().enabled() || NoteValidatorUntold();
}

bool Cash::NoteValidatorUntold() {
    // The note validator keeps what a stopped station last told it until this start tells it
    // something: the offs between payments begin a second after the start, and wait while a note
    // the stopped station left may sit in escrow.
    if (!MSComm8().isOpen()) return false;
    const auto it = mLateCoinWindows.find("MSComm8");
    return it == mLateCoinWindows.end() || (!it->second.on && !it->second.offAtMs);
}

void Cash::TellMoneyTakerOff(std::string_view port) {
    if (port == "MSComm17") return TellChanger(kAcceptOff);
    if (port == "NRI") return TellNriValidator(kAcceptOff);
    if (port == "MSComm13") return TellTokenAcceptor(kAcceptOff);
    if (port == "MSComm8") return TellNoteValidator(kAcceptOff);
    for (size_t i = 0; i < std::size(kCoinAcceptors); ++i)
        if (kCoinAcceptors[i].port == port) TellCoinAcceptor(i, kAcceptOff);
}

void Cash::SwitchOffLeftOn(bool leftOn) {
    // A coin acceptor a stopped station left on goes on taking coins, for no payment unless one
    // is taken back: it is switched off as soon as its line is open, and again once the start-up
    // has found that no payment is taken back after all.
    if (station().reporting().ResumablePayment()) return;
    // The start's off opens the late coins' bound as any off: what the lines report past it is a
    // faulty line's, whatever the stopped station left. Noted before the commands go out, whose
    // own note of the same off then moves nothing.
    for (size_t i = 0; i < std::size(kCoinAcceptors); ++i)
        if (CoinLine(i).isOpen())
            NoteLateCoinWindow(kCoinAcceptors[i].port, kAcceptOff, leftOn,
                               ReadCoinLineBeforeCommand(i));
    if (MSComm17().isOpen()) NoteLateCoinWindow("MSComm17", kAcceptOff, leftOn);
    for (size_t i = 0; i < mCoinLines.size(); ++i) TellCoinAcceptor(i, kAcceptOff);
    // So does the token acceptor: left on, it takes the next driver's tokens for no payment.
    TellTokenAcceptor(kAcceptOff);
    // The changer keeps the acceptance it was last given across a stop of the station, too (a
    // stop between a payment's end and its acceptors' off leaves it taking coins).
    cf7000().StopLeftOn();
    // So does the NRI validator. Its library takes no switch call before it is started, late in
    // the start-up: the off goes out from the start's end (the line opening's call finds it not
    // started yet), and the start's result stays shown unless the off fails.
    if (mNriStarted && station().settings().gEnNRI != 0) {
        NoteLateCoinWindow("NRI", kAcceptOff, leftOn);
        Control& status = station().screen()["Label36"];
        const std::string started = status.caption();
        TellNriValidator(kAcceptOff);
        if (status.caption() != "異常") status.setCaption(started);
    }
}

bool Cash::WantsMoneyTaken() {
    Station& st = station();
    auto& screen = st.screen();
    return st.state().gPaySession && !mCoinStop && Timer2().enabled() &&
           !screen["Lab_ID"].tag().empty() && Val(screen["Lab_NeedPay"].caption()) > 0;
}

bool Cash::AcceptorsWantedOn() {
    return (WantsMoneyTaken() || Timer_CheckCoinHD().enabled()) && MayTakeMoney(kAcceptOn);
}

void Cash::TakeMoneyAgain() {
    // The journal can be written again: a payment still taking money takes it again, as its fee
    // reply switched it on.
    auto& screen = station().screen();
    if (!WantsMoneyTaken()) return;
    SwitchAcceptorsOn();
    if (screen["Lab_Message"].caption() == kJournalDownMessage)
        screen["Lab_Message"].setCaption("");
}

void Cash::StartCheckCoinHD() {
    SwitchAcceptorsOn();
}

void Cash::SendCF7000CR() {
    if (!MSComm17().isOpen()) return;
    MSComm17().write("\x0D");
    station().Delay(0.5);
}

}  // namespace ps
