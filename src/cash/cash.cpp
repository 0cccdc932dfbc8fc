#include "cash/cash.h"

#include "cash/cf7000_changer.h"
#include "cash/change_hopper.h"
#include "cash/coin_acceptor.h"
#include "cash/counting_hopper.h"
#include "cash/integrated_coin_machine.h"
#include "cash/note_validator.h"
#include "cash/nri_coin_validator.h"
#include "cash/refused_reads.h"
#include "cash/text_report.h"
#include "cash/token_acceptor.h"
#include "core/conversions.h"
#include "core/outside_text.h"
#include "core/regular_file.h"
#include "core/text_file.h"
#include "platform/text_codec.h"
#include "reporting/reporting.h"
#include "server/server_link.h"
#include "station/station.h"

namespace ps {

namespace {

std::unique_ptr<Timer> MakeTimer(Station& station, const char* name, int intervalMs) {
    auto t = station.loop().createTimer(name);
    t->setInterval(intervalMs);
    return t;
}

}  // namespace

Cash::Cash(Station& station)
    : Subsystem(station),
      timer2_(MakeTimer(station, "Timer2", 1000)),
      timer9_(MakeTimer(station, "Timer9", 500)),
      timer13_(MakeTimer(station, "Timer13", 2000)),
      timer21_(MakeTimer(station, "Timer21", 1000)),
      timerCheckCoinHD_(MakeTimer(station, "Timer_CheckCoinHD", 1000)),
      cf7000_(std::make_unique<Cf7000Changer>(station)),
      nri_(std::make_unique<NriCoinValidator>(station)),
      newCoin_(std::make_unique<IntegratedCoinMachine>(station)),
      noteValidator_(std::make_unique<NoteValidator>(station)),
      tokenAcceptor_(std::make_unique<TokenAcceptor>(station)),
      refusedReads_(std::make_unique<RefusedReads>(station)) {
    timer2_->onTick(station.guarded("Timer2_Timer", [this] { Timer2_Timer(); }));
    timer9_->onTick(station.guarded("Timer9_Timer", [this] { Timer9_Timer(); }));
    timer13_->onTick(station.guarded("Timer13_Timer", [this] { Timer13_Timer(); }));
    timer21_->onTick(station.guarded("Timer21_Timer", [this] { Timer21_Timer(); }));
    timerCheckCoinHD_->onTick(
        station.guarded("Timer_CheckCoinHD_Timer", [this] { Timer_CheckCoinHD_Timer(); }));
    timerSerialLooks_ = MakeTimer(station, "Timer_SerialLooks", 1000);
    timerSerialLooks_->onTick(
        station.guarded("Timer_SerialLooks_Timer", [this] { Timer_SerialLooks_Timer(); }));

    auto acceptor = [this](int index) {
        const CoinAcceptorKind& kind = kCoinAcceptors[index];
        return std::make_unique<TextReportReader>(
            this->station(), std::string(kind.port),
            [this, &kind](const LineRead& read) { CoinReport(kind, read); });
    };
    mscomm1_ = acceptor(0);
    mscomm5_ = acceptor(1);
    mscomm9_ = acceptor(2);
    for (TextReportReader* line : MoneyLines()) {
        line->keepBytesOnDisk();
        // Only a payment to be taken back makes a report wait for the end of the start-up. A
        // report also waits while the hoppers pay a payment's change: the record of a coin after
        // the off would take the place of the payout's in the journal, and a kill before the
        // hopper confirms would then read change that may have gone out as not paid. Its bytes
        // wait on disk meanwhile.
        line->holdWhile([this] {
            const Reporting& rep = this->station().reporting();
            return (!mReady && rep.ResumablePayment()) || (mHopperBusy && rep.PayoutUnderWay());
        });
    }
    hopper10_ = std::make_unique<ChangeHopper>(station, "MSComm7", station.state().gPayCoinReS);
    hopper5_ = std::make_unique<ChangeHopper>(station, "MSComm16", station.state().gPayCoin5ReS);
    counting_[0] = std::make_unique<CountingHopper>(station, "MSComm10", "Label60");
    counting_[1] = std::make_unique<CountingHopper>(station, "MSComm11", "Label61");
    counting_[2] = std::make_unique<CountingHopper>(station, "MSComm12", "Label62");
    // A start reads what an acceptor left on by a stopped station sent.
    KeepSerialLooks();
}

Cash::~Cash() = default;

std::array<TextReportReader*, 4> Cash::MoneyLines() const {
    return {mscomm1_.get(), mscomm5_.get(), mscomm9_.get(), &tokenAcceptor_->reader()};
}

void Cash::ClearCoinWarningState() {
    cf7000().ClearState();
}

void Cash::StartTimer_CoinWarning() {
    cf7000().Timer_CoinWarning().setEnabled(true);
}

SerialPort& Cash::MSComm1() {
    return mscomm1_->port();
}
SerialPort& Cash::MSComm5() {
    return mscomm5_->port();
}
SerialPort& Cash::MSComm9() {
    return mscomm9_->port();
}
SerialPort& Cash::MSComm7() {
    return hopper10_->port();
}
SerialPort& Cash::MSComm16() {
    return hopper5_->port();
}
SerialPort& Cash::MSComm10() {
    return counting_[0]->port();
}
SerialPort& Cash::MSComm11() {
    return counting_[1]->port();
}
SerialPort& Cash::MSComm12() {
    return counting_[2]->port();
}
SerialPort& Cash::MSComm8() {
    return noteValidator_->port();
}
SerialPort& Cash::MSComm13() {
    return tokenAcceptor_->port();
}
SerialPort& Cash::MSComm14() {
    return newCoin_->port();
}
SerialPort& Cash::MSComm15() {
    return newCoin_->powerPort();
}
SerialPort& Cash::MSComm17() {
    return cf7000_->port();
}

ChangeHopper& Cash::hopper(int n) {
    return n == 2 ? *hopper5_ : *hopper10_;
}

std::string Cash::CoinCounterLine() {
    auto& s = station().screen();
    return NumberText(Val(s["Label60"].caption())) + "?" + NumberText(Val(s["Label61"].caption())) +
           "?" + NumberText(Val(s["Label62"].caption()));
}

void Cash::WrCoin(const std::string& line) {
    const auto file = station().path("Coin.dog");
    const std::string bytes = Utf8ToBig5(line + "\r\n").bytes;
    // Most payouts leave the counters as they were: a file that already holds them is left as it
    // is, which spares the disk two syncs per payment. What it holds is known from the last
    // look or write while its stamp has not changed.
    const auto stamp = station().programFiles().stamp(file);
    if (stamp && mCoinFile && mCoinFile->stamp == *stamp && mCoinFile->bytes == bytes) return;
    mCoinFile.reset();
    if (stamp && ReadMoneyFile(file, kCoinCountersLimit, &station().programFolder()).bytes == bytes) {
        mCoinFile = KnownFile{*stamp, bytes};
        return;
    }
    // Replaced as a whole, so a power cut leaves the old counters or the new ones, never half;
    // another user's file in its place is moved aside first, and said.
    if (!OwnMoneyName(&station().programFolder(), file) ||
        !WriteBytesAtomic(file, bytes, {}, &station().programFolder())) {
        station().AddList3Debug(" -4 WrCoin " + line);
        station().WrErrLog(-4, "WrCoin", " Coin.dog not written: " + line);
        return;
    }
    if (const auto written = StampOfFile(file)) mCoinFile = KnownFile{*written, bytes};
}

bool Cash::SendOrRecord(const std::string& message, std::string_view source) {
    auto& server = station().server();
    if (server.SendServerText(server.Winsock1(), message)) return true;
    station().AddList3Debug(" -5 " + std::string(source) + " not sent: " + EscapedOutside(message));
    station().WriteDown(-5, source, " not sent, link down: " + EscapedOutside(message));
    return false;
}

std::string Cash::TransactionId() {
    // The operator's test money is no payment's, whatever captions the last payment left: what
    // is written down of it carries no code.
    if (Timer_CheckCoinHD().enabled() && station().screen()["Lab_ID"].tag().empty()) return {};
    const std::string& id = station().screen()["Lab_ID"].caption();
    if (id.find_first_not_of(' ') != std::string::npos) return id;
    return mLastPayId;
}

}  // namespace ps
