#include "cash/note_validator.h"

#include <algorithm>
#include <cmath>

#include "cash/cash.h"
#include "cash/message_name_by_mode.h"
#include "core/conversions.h"
#include "core/outside_text.h"
#include "core/scope_exit.h"
#include "core/text_file.h"
#include "easycard/easycard.h"
#include "ipass/ipass.h"
#include "reporting/reporting.h"
#include "server/server_link.h"
#include "station/payment_logs.h"
#include "station/station.h"
#include "tickets/tickets.h"

namespace ps {
namespace {

// Single-byte protocol: what the validator reports and what the station answers.
constexpr uint8_t kIctAccept = 0x02;
constexpr uint8_t kIctStacked = 0x10;
constexpr uint8_t kIctPowerUp = 0x80;

struct IctEscrow {
    uint8_t report;
    int note;
};
constexpr IctEscrow kIctEscrow[] = {{0x40, 100}, {0x41, 200}, {0x42, 500}, {0x43, 1000}};

int IctEscrowNote(uint8_t b) {
    for (const auto& e : kIctEscrow) {
        if (e.report == b) return e.note;
    }
    return 0;
}

// Framed protocol: the enquiry byte, and the notes by the value index k of a stacked report
// (0 has a rule of its own, 6 and 7 name no note).
constexpr uint8_t kEnquiry = 0x05;
constexpr uint8_t kStx = 0x02;
constexpr uint8_t kEtx = 0x03;
constexpr int kFramedNotes[8] = {0, 100, 200, 500, 1000, 2000, 0, 0};
constexpr size_t kList1MaxLines = 1000;
// A status frame carries its state at position 4 and its value at position 6, so it is at least
// eight bytes with its 03 and check byte; the validator's own frames are eleven.
constexpr size_t kMinFrame = 8;
constexpr size_t kMaxFrame = 32;

constexpr std::string_view kHandler = "MSComm8_OnComm";

// The validator stacks an accepted note within a few seconds; a note held longer than this was
// returned or jammed, and the countdown no longer waits for it.
constexpr int64_t kEscrowHoldMs = 10000;
// A note the validator reported in escrow and nobody answered is kept a few seconds, then handed
// back to the driver. Until this long after its report it is surely still there, and a 02 takes
// it; from then until kEscrowHoldMs it may be either, and a 02 might take it or nothing.
constexpr int64_t kEscrowSureMs = 4000;
// A stacked report may still be among bytes a credit's wait has not yet handled.
constexpr int64_t kCheckAgainMs = 1000;

// The journal line of an accepted note: its value, the payment it was fed to and that payment's
// mode, tab-separated.
constexpr std::string_view kNoteJournalPrefix = "MSComm8.";

std::string Hex(uint8_t b) {
    return BytesToHex(std::string(1, static_cast<char>(b)));
}

}  // namespace

NoteValidator::NoteValidator(Station& station)
    : station_(station),
      port_(station.platform().createSerialPort()),
      timerCheck_(station.loop().createTimer("Timer_PaperCoinCheck")),
      kick_(station.loop().createTimer("Timer_PaperCoinGate")),
      startedMs_(station.loop().monotonicMs()),
      startHoldEnd_(station.loop().createTimer("Timer_PaperCoinStart")),
      offWaitEnd_(station.loop().createTimer("Timer_PaperCoinOffWait")) {
    port_->onReceive(station.guarded(std::string(kHandler), [this] { MSComm8_OnComm(); }));
    timerCheck_->setInterval(1500);
    timerCheck_->onTick(
        station.guarded("Timer_PaperCoinCheck_Timer", [this] { timerCheck_->setEnabled(false); }));
    kick_->setInterval(10);
    kick_->onTick(station.guarded(std::string(kHandler), [this] {
        kick_->setEnabled(false);
        MSComm8_OnComm();
    }));
    startHoldEnd_->onTick(
        station.guarded("Timer_PaperCoinStart_Timer", [this] { EndStartHold(); }));
    offWaitEnd_->onTick(station.guarded("Timer_PaperCoinOffWait_Timer", [this] { EndOffWait(); }));
    escrowWaitEnd_ = station.loop().createTimer("Timer_PaperCoinEscrowWait");
    escrowWaitEnd_->onTick(
        station.guarded("Timer_PaperCoinEscrowWait_Timer", [this] { EndEscrowWait(); }));
    stackedLook_ = station.loop().createTimer("Timer_PaperCoinStacked");
    stackedLook_->setInterval(static_cast<int>(kEscrowHoldMs));
    stackedLook_->onTick(
        station.guarded("Timer_PaperCoinStacked_Timer", [this] { NotesNeverStacked(); }));
}

NoteValidator::~NoteValidator() = default;

std::string NoteValidator::BuildFrame(uint8_t d1, uint8_t d2, uint8_t d3) {
    mPaperCoinSeq = !mPaperCoinSeq;
    std::string frame = {'\x02',
                         '\x08',
                         static_cast<char>(mPaperCoinSeq ? 0x10 : 0x11),
                         static_cast<char>(d1),
                         static_cast<char>(d2),
                         static_cast<char>(d3),
                         '\x03',
                         '\x00'};
    frame[7] = HexToBytes(XorChecksumBytes(std::string_view(frame)))[0];
    return frame;
}

void NoteValidator::PaymentOpens() {
    if (station_.settings().gIsICTPaper && !mBillPendingId.empty()) return;
    mBillPending = 0;
}

bool NoteValidator::NoteInEscrow() {
    return station_.settings().gIsICTPaper && mBillPending > 0 && !mBillPendingId.empty() &&
           mBillPendingId == station_.cash().TransactionId() &&
           station_.loop().monotonicMs() - mBillPendingSinceMs < kEscrowHoldMs;
}

bool NoteValidator::GateOpen() {
    if (station_.cash().Timer_CheckCoinHD().enabled()) return true;
    auto& screen = station_.screen();
    return station_.settings().gOpenPaperCoin != 0 && !screen["Lab_InPut"].caption().empty() &&
           !screen["Lab_NeedPay2"].caption().empty();
}

// A payment takes notes from its fee reply until its completion or time-out stops the countdown,
// or its report claims it (a card that paid the whole fee reports it while the countdown still
// runs its last second): a note stacked after that is no money of the payment.
bool NoteValidator::PaymentOpen() {
    return station_.cash().Timer2().enabled() && !station_.screen()["Lab_ID"].tag().empty();
}

void NoteValidator::MSComm8_OnComm() {
    const bool ict = station_.settings().gIsICTPaper;
    (ict ? ictQueue_ : mPaperCoinBuf) += port_->readAll();
    // A report that arrives inside the waits of a credit only queues its bytes; the running
    // handler takes them in order once the credit is done.
    if (busy_) return;
    busy_ = true;
    const ScopeExit release([this] { busy_ = false; });
    if (ict) {
        IctReceive();
    } else {
        FramedReceive();
    }
}

// ---- Single-byte protocol ----

void NoteValidator::IctReceive() {
    std::string unknown;
    if (startHold_) {
        // The validator speaks: a note in escrow is reported now, and known when the 02 goes.
        for (char c : ictQueue_) {
            const auto b = static_cast<uint8_t>(c);
            if (b == kIctPowerUp || IctEscrowNote(b) > 0) {
                startHoldEnd_->setInterval(10);
                startHoldEnd_->setEnabled(true);
                break;
            }
        }
    }
    while (!ictQueue_.empty() || (!ictHeld_.empty() && GateOpen())) {
        if (!GateOpen()) {
            // Between payments the validator reports all day long; the list it may have filled
            // is cleared once it holds more than a thousand lines.
            Control& list = station_.screen()["List1"];
            if (list.items().size() > kList1MaxLines) list.clearItems();
            const auto b = static_cast<uint8_t>(ictQueue_.front());
            ictQueue_.erase(0, 1);
            IctClosedByte(b);
            continue;
        }
        // Bytes that waited at the closed gate come first, as if read together with these; a
        // note in escrow among them belongs to the payment it was fed to.
        if (!ictHeld_.empty()) {
            const HeldByte h = ictHeld_.front();
            ictHeld_.erase(ictHeld_.begin());
            if (!EscrowGoneBack(h)) {
                IctByte(h.b, unknown, &h);
            } else if (!unanswered_ || h.atMs >= unanswered_->atMs) {
                unanswered_ = h;
            }
        } else {
            const auto b = static_cast<uint8_t>(ictQueue_.front());
            ictQueue_.erase(0, 1);
            IctByte(b, unknown, nullptr);
        }
        IctCompletionCheck();
        station_.loop().processEvents();
    }
    if (!unknown.empty()) {
        station_.AddList3Debug(" -15 MSComm8_OnComm unknown bytes " + BytesToHex(unknown));
        station_.WrErrLog(-15, kHandler,
                          " unknown bytes from the note validator: " + BytesToHex(unknown));
    }
}

void NoteValidator::IctByte(uint8_t b, std::string& unknown, const HeldByte* held) {
    const auto& set = station_.settings();
    auto& st = station_.state();
    if (b == kIctStacked) {
        IctStacked();
        return;
    }
    if (const int note = IctEscrowNote(b); note > 0) {
        if (set.gEnCoinLockCard == 1 && set.gC310com != 0 && station_.tickets().mC310Handle != 0)
            station_.tickets().CloseC310Reader();
        if (held && !held->id.empty()) {
            IctAccepted(note, held->id, held->mode);
        } else {
            IctAccepted(note, station_.cash().TransactionId(),
                        station_.screen()["Lab_Mode"].caption());
        }
        port_->write(std::string(1, static_cast<char>(kIctAccept)));
        st.gCoinProcessing = true;
        return;
    }
    if (b != kIctPowerUp) unknown += static_cast<char>(b);
    port_->write(std::string(1, static_cast<char>(kIctAccept)));
}

// A note held past the time the validator surely keeps one is going or has gone back to the
// driver: its escrow report, waiting at the closed gate, is answered no more. Its 02 would accept
// the next driver's note as this one, or nothing at all while the station took a note as
// accepted, and the next stacked report would go to the payment this one was fed to.
bool NoteValidator::EscrowGoneBack(const HeldByte& h) {
    const int note = IctEscrowNote(h.b);
    const int64_t waited = station_.loop().monotonicMs() - h.atMs;
    if (note <= 0 || waited < kEscrowSureMs) return false;
    station_.AddList3Debug(" -15 MSComm8_OnComm note gone back while the gate was closed: " +
                           EscapedOutside(h.id) + " " + std::to_string(note));
    return true;
}

bool NoteValidator::CommandWaitsForEscrow(bool on) {
    if (!station_.settings().gIsICTPaper) return false;
    // The last escrow report read is the note the validator may hold (it holds one at a time): a
    // report not yet handled is that of a note just put in, surely there.
    ReadOutsideReceive();
    const bool fresh = std::any_of(ictQueue_.begin(), ictQueue_.end(), [](char c) {
        return IctEscrowNote(static_cast<uint8_t>(c)) > 0;
    });
    std::optional<HeldByte> last = unanswered_;
    for (const HeldByte& h : ictHeld_)
        if (IctEscrowNote(h.b) > 0 && (!last || h.atMs >= last->atMs)) last = h;
    const int64_t now = station_.loop().monotonicMs();
    if (fresh || !last || now - last->atMs < kEscrowSureMs || now - last->atMs >= kEscrowHoldMs) {
        escrowWaitEnd_->setEnabled(false);
        return false;
    }
    const int64_t left = last->atMs + kEscrowHoldMs - now;
    escrowWaitEnd_->setEnabled(false);
    escrowWaitEnd_->setInterval(static_cast<int>(left));
    escrowWaitEnd_->setEnabled(true);
    station_.AddList3Debug(" -15 MSComm8_OnComm note in escrow may have gone back: " +
                           EscapedOutside(last->id) + " " + std::to_string(IctEscrowNote(last->b)) +
                           ", " + (on ? "on" : "off") + " waits " + std::to_string(left) + " ms");
    return true;
}

void NoteValidator::EndEscrowWait() {
    escrowWaitEnd_->setEnabled(false);
    WaitEnded();
}

// While no payment can take a note nothing is answered: the bytes wait for the next payment, as
// the validator's power-up report must. A stacked report cannot wait: its note is in the box.
void NoteValidator::IctClosedByte(uint8_t b) {
    if (b != kIctStacked) {
        ictHeld_.push_back({b, station_.loop().monotonicMs(), PaymentFedTo(),
                            station_.screen()["Lab_Mode"].caption()});
        return;
    }
    std::optional<AcceptedNote> n = TakeStackedNote();
    if (!n) {
        // The escrow report of the note waits at the gate: one of the station's own 02 bytes
        // (an on or off command) reached the validator before it, and accepted the note.
        const auto escrow = std::find_if(ictHeld_.rbegin(), ictHeld_.rend(),
                                         [](const HeldByte& h) { return IctEscrowNote(h.b) > 0; });
        if (escrow != ictHeld_.rend()) {
            n = AcceptedNote{IctEscrowNote(escrow->b), escrow->id, escrow->mode, {}};
            ictHeld_.erase(std::next(escrow).base());
            NoteOfTheStart(*n);
        }
    }
    if (!n) {
        station_.AddList3Debug(" -15 MSComm8_OnComm stacked report without a note while idle: 10");
        station_.WrErrLog(-15, kHandler, " stacked report without a note while idle, raw bytes 10");
        return;
    }
    IctStackedNote(*n, "stacked while no payment is open");
    IctCompletionCheck();
}

// While the station starts no payment is on the screen yet: a note the validator, left on, takes
// then is the driver's of the payment the stopped station left, or of the one it settled just
// after its off (the note on its way as the off went out), as a coin of that moment is.
std::string NoteValidator::PaymentFedTo() {
    std::string id = station_.cash().TransactionId();
    if (id.empty()) id = station_.cash().PaymentOfLateCoinAfterStart({});
    return id;
}

// A note fed while the station started knew no payment: it is the one on the screen now.
void NoteValidator::NoteOfTheStart(AcceptedNote& n) {
    if (!n.id.empty()) return;
    n.id = station_.cash().TransactionId();
    n.mode = station_.screen()["Lab_Mode"].caption();
}

void NoteValidator::IctAccepted(int value, const std::string& id, const std::string& mode) {
    // On disk before the byte that accepts it: a station stopped before the note's stacked
    // report finds it at its next start.
    std::string journal;
    if (!station_.cash().Timer_CheckCoinHD().enabled()) {
        const DateTime now = station_.loop().now();
        journal = std::string(kNoteJournalPrefix) + now.format("HHmmss") + "." +
                  std::to_string(++journalSeq_);
        station_.reporting().NoteAccepting(journal,
                                           std::to_string(value) + "\t" + id + "\t" + mode);
    }
    // The note accepted before it is still on its way to the box: it keeps its own value and
    // payment for its stacked report, which comes first.
    if (mBillPending > 0)
        ictStacking_.push_back(
            {mBillPending, mBillPendingId, mBillPendingMode, mBillPendingJournal});
    mBillPending = value;
    mBillPendingId = id;
    mBillPendingMode = mode;
    mBillPendingJournal = journal;
    mBillPendingSinceMs = station_.loop().monotonicMs();
    if (!journal.empty()) {
        stackedLook_->setInterval(static_cast<int>(kEscrowHoldMs));
        stackedLook_->setEnabled(true);
    }
}

void NoteValidator::NotesNeverStacked() {
    stackedLook_->setEnabled(false);
    if (mBillPending <= 0 || mBillPendingJournal.empty()) return;
    // Its stacked report may be among bytes not yet handled: looked at again once they are.
    const int64_t since = station_.loop().monotonicMs() - mBillPendingSinceMs;
    if (busy_ || !ictQueue_.empty() || since < kEscrowHoldMs) {
        stackedLook_->setInterval(
            static_cast<int>(std::max<int64_t>(kCheckAgainMs, kEscrowHoldMs - since)));
        stackedLook_->setEnabled(true);
        return;
    }
    // The validator stacks an accepted note within a few seconds: most likely this one had
    // already gone back to the driver when the station's 02 came (it waited in escrow at the
    // closed gate, and the validator hands a note back sooner than the station can know). Its
    // acceptance leaves the payment's journal, written down here, so a payment that ends is not
    // left open for it and a restart does not write down a note never taken; a stacked report
    // that still comes credits it or writes it down as any does.
    auto leave = [&](AcceptedNote& n) {
        if (n.journal.empty()) return;
        station_.AddList3Debug(" -15 MSComm8_OnComm note accepted, not reported stacked: " +
                               EscapedOutside(n.id) + " " + std::to_string(n.value));
        station_.WrErrLog(-15, kHandler,
                          " note accepted and not reported stacked within " +
                              std::to_string(kEscrowHoldMs / 1000) +
                              " s, taken as gone back to the driver: " + EscapedOutside(n.id) +
                              " " + std::to_string(n.value) + "元");
        JournalTaking(n.journal);
        JournalTaken(n.journal);
        n.journal.clear();
    };
    for (AcceptedNote& n : ictStacking_) leave(n);
    AcceptedNote pending{mBillPending, mBillPendingId, mBillPendingMode, mBillPendingJournal};
    leave(pending);
    mBillPendingJournal.clear();
}

bool NoteValidator::StackedReportDue() const {
    const bool inJournal = !mBillPendingJournal.empty() ||
                           std::any_of(ictStacking_.begin(), ictStacking_.end(),
                                       [](const AcceptedNote& n) { return !n.journal.empty(); });
    // The look that takes such an acceptance off the journal runs at the end of this; one put off
    // by a receive under way is not waited for past a further look's time.
    return inJournal &&
           station_.loop().monotonicMs() - mBillPendingSinceMs < kEscrowHoldMs + kCheckAgainMs;
}

std::optional<NoteValidator::AcceptedNote> NoteValidator::TakeStackedNote() {
    if (!ictStacking_.empty()) {
        AcceptedNote n = ictStacking_.front();
        ictStacking_.pop_front();
        return n;
    }
    if (mBillPending <= 0) return std::nullopt;
    AcceptedNote n{mBillPending, mBillPendingId, mBillPendingMode, mBillPendingJournal};
    mBillPending = 0;
    mBillPendingId.clear();
    mBillPendingJournal.clear();
    return n;
}

void NoteValidator::IctStackedNote(const AcceptedNote& n, const char* whyLate) {
    auto& cash = station_.cash();
    if (!PaymentOpen() || n.id != cash.TransactionId()) {
        RecordLateNote(n.value, n.id, n.mode,
                       PaymentOpen() ? "stacked after its payment closed" : whyLate, n.journal);
        return;
    }
    // The credit's own record takes the acceptance off the journal, in the same write.
    JournalTaking(n.journal);
    NoteCredit(n.value, false, std::string(1, static_cast<char>(kIctStacked)));
    JournalTaken(n.journal);
}

void NoteValidator::JournalTaking(const std::string& journal) {
    if (!journal.empty()) station_.reporting().CoinBytesTaking(journal);
}

void NoteValidator::JournalTaken(const std::string& journal) {
    if (!journal.empty()) station_.reporting().CoinBytesTaken(journal);
}

void NoteValidator::StationAccepts() {
    if (!station_.settings().gIsICTPaper) return;
    std::optional<HeldByte> h = QueuedEscrow();
    if (!h) {
        const auto escrow = std::find_if(ictHeld_.rbegin(), ictHeld_.rend(),
                                         [](const HeldByte& b) { return IctEscrowNote(b.b) > 0; });
        if (escrow == ictHeld_.rend() || EscrowGoneBack(*escrow)) return;
        h = *escrow;
        ictHeld_.erase(std::next(escrow).base());
    }
    if (h->id.empty()) {
        // Fed while the station started: the payment it takes back, whose "on" this is.
        h->id = station_.cash().TransactionId();
        h->mode = station_.screen()["Lab_Mode"].caption();
    }
    station_.AddList3Debug(" -15 MSComm8_OnComm note in escrow accepted by the station's 02: " +
                           EscapedOutside(h->id) + " " + std::to_string(IctEscrowNote(h->b)));
    IctAccepted(IctEscrowNote(h->b), h->id, h->mode);
}

void NoteValidator::ReadOutsideReceive() {
    ictQueue_ += port_->readAll();
    // Bytes read here outside a receive are handled by the next one.
    if (!busy_ && !ictQueue_.empty() && !kick_->enabled()) kick_->setEnabled(true);
}

// An escrow report read while a credit's waits hold the handler off (or come since) is not
// answered yet: the station's 02 going out now is its answer.
std::optional<NoteValidator::HeldByte> NoteValidator::QueuedEscrow() {
    ReadOutsideReceive();
    const auto escrow = std::find_if(ictQueue_.rbegin(), ictQueue_.rend(), [](char c) {
        return IctEscrowNote(static_cast<uint8_t>(c)) > 0;
    });
    // A stacked report behind it says some 02 accepted it already.
    if (escrow == ictQueue_.rend() ||
        std::find(ictQueue_.rbegin(), escrow, static_cast<char>(kIctStacked)) != escrow)
        return std::nullopt;
    const auto b = static_cast<uint8_t>(*escrow);
    ictQueue_.erase(std::next(escrow).base());
    return HeldByte{b, station_.loop().monotonicMs(), PaymentFedTo(),
                    station_.screen()["Lab_Mode"].caption()};
}

void NoteValidator::GateMayHaveOpened() {
    if (!station_.settings().gIsICTPaper || ictHeld_.empty() || busy_ || kick_->enabled()) return;
    if (GateOpen()) kick_->setEnabled(true);
}

void NoteValidator::HoldAcceptsAfterStart() {
    if (!station_.settings().gIsICTPaper || station_.settings().gOpenPaperCoin == 0) return;
    const int64_t left = startedMs_ + kEscrowHoldMs - station_.loop().monotonicMs();
    if (left <= 0) return;
    // The validator already spoke while the station started (its report waits at the closed
    // gate): the note in escrow is known, and its payment's "on" answers it in time.
    const bool spoke = std::any_of(ictHeld_.begin(), ictHeld_.end(), [](const HeldByte& h) {
        return h.b == kIctPowerUp || IctEscrowNote(h.b) > 0;
    });
    if (spoke) {
        station_.AddList3Debug(
            " -14 ResumeOpenPayment note validator spoke during the start: no hold");
        return;
    }
    startHold_ = true;
    startHoldEnd_->setInterval(static_cast<int>(left));
    startHoldEnd_->setEnabled(true);
    station_.AddList3Debug(" -14 ResumeOpenPayment note validator commands held " +
                           std::to_string(left) +
                           " ms: a note in escrow before the start goes back");
}

bool NoteValidator::CommandWaits(bool on) {
    // The hold after a start asks nothing more of the other waits while it is on.
    const bool waits = startHold_ || OffWaitsForEscrowReturn(on) || CommandWaitsForEscrow(on);
    if (waits) {
        heldOn_ = on;
    } else {
        // A command that goes now takes the place of one that waits.
        heldOn_.reset();
    }
    return waits;
}

void NoteValidator::WaitEnded() {
    if (!heldOn_ || startHold_ || offWaits_ || escrowWaitEnd_->enabled()) return;
    const bool on = *heldOn_;
    heldOn_.reset();
    // Asked again as any command: a wait that has begun meanwhile holds it once more.
    station_.cash().SendCom3(on ? kAcceptOn : kAcceptOff);
}

bool NoteValidator::OffWaitsForEscrowReturn(bool on) {
    if (!station_.settings().gIsICTPaper) return false;
    if (on) {
        offWaits_ = false;
        offWaitEnd_->setEnabled(false);
        return false;
    }
    if (offWaits_) return true;
    if (!station_.cash().TransactionId().empty()) return false;
    const int64_t now = station_.loop().monotonicMs();
    const auto escrow = std::find_if(ictHeld_.rbegin(), ictHeld_.rend(), [&](const HeldByte& h) {
        return IctEscrowNote(h.b) > 0 && h.id.empty() && now - h.atMs < kEscrowHoldMs;
    });
    if (escrow == ictHeld_.rend()) return false;
    const int64_t left = escrow->atMs + kEscrowHoldMs - now;
    offWaits_ = true;
    offWaitEnd_->setInterval(static_cast<int>(left));
    offWaitEnd_->setEnabled(true);
    station_.AddList3Debug(" -15 MSComm8_OnComm note in escrow while no payment is open: " +
                           std::to_string(IctEscrowNote(escrow->b)) + ", off waits " +
                           std::to_string(left) + " ms for it to go back");
    return true;
}

void NoteValidator::EndOffWait() {
    offWaitEnd_->setEnabled(false);
    if (!offWaits_) return;
    offWaits_ = false;
    // The validator has handed the note back: its escrow report answers nothing any more.
    const int64_t now = station_.loop().monotonicMs();
    std::erase_if(ictHeld_, [&](const HeldByte& h) {
        return IctEscrowNote(h.b) > 0 && h.id.empty() && now - h.atMs >= kEscrowHoldMs;
    });
    WaitEnded();
}

void NoteValidator::EndStartHold() {
    startHoldEnd_->setEnabled(false);
    if (!startHold_) return;
    startHold_ = false;
    WaitEnded();
}

bool NoteValidator::IsNoteJournalLine(std::string_view line) {
    return line.starts_with(kNoteJournalPrefix);
}

void NoteValidator::ResumeAcceptedNotes(
    const std::vector<std::pair<std::string, std::string>>& journal, const std::string& resumedId) {
    auto& cash = station_.cash();
    auto& screen = station_.screen();
    for (const auto& [line, what] : journal) {
        if (!IsNoteJournalLine(line)) continue;
        const auto fields = SplitText(what, "\t");
        const int value = fields.size() == 3 ? static_cast<int>(Val(fields[0])) : 0;
        if (value <= 0) {
            station_.WrErrLog(
                -14, "ResumeOpenPayment",
                " note accepted before a stop, unreadable in the journal: " + EscapedOutside(what));
            JournalTaking(line);
            JournalTaken(line);
            continue;
        }
        const AcceptedNote n{value, fields[1], fields[2], line};
        station_.AddList3Debug(" -14 ResumeOpenPayment note accepted before a stop: " +
                               EscapedOutside(n.id) + " " + std::to_string(value));
        station_.WrErrLog(-14, "ResumeOpenPayment",
                          " note accepted before the stop and never reported stacked: " +
                              EscapedOutside(n.id) + " " + std::to_string(value));
        if (resumedId.empty() || n.id != resumedId || cash.Timer9().enabled()) {
            RecordLateNote(n.value, n.id, n.mode, "accepted before the station stopped", line);
            continue;
        }
        JournalTaking(line);
        NoteCredit(n.value, false, std::string(1, static_cast<char>(kIctStacked)));
        JournalTaken(line);
        if (Val(screen["Lab_NeedPay"].caption()) <= 0 && !cash.Timer9().enabled() &&
            !cash.CompletionUnderWay())
            cash.StartCompletion();
    }
}

void NoteValidator::IctStacked() {
    auto& cash = station_.cash();
    if (cash.Timer_CheckCoinHD().enabled()) {
        // The test shows the note each time it is stacked; the escrow value stays for the next.
        Control& shown = station_.screen()["Label1"];
        shown.setCaption(NumberText(Val(shown.caption()) + mBillPending));
        station_.state().gCheckCoinHDCount = 20;
        return;
    }
    // The note leaves escrow here: a note put in escrow during this credit's waits keeps its own
    // value and transaction. The oldest accepted note is the one stacked; the newest stays
    // pending for its report.
    if (const auto n = TakeStackedNote()) {
        IctStackedNote(*n, "stacked after its payment closed");
        return;
    }
    const int value = 0;
    if (!PaymentOpen()) {
        station_.AddList3Debug(" -15 MSComm8_OnComm stacked report without a note: 10");
        station_.WrErrLog(-15, kHandler,
                          " stacked report without a note after the payment closed, raw bytes 10");
        return;
    }
    NoteCredit(value, false, std::string(1, static_cast<char>(kIctStacked)));
}

void NoteValidator::IctCompletionCheck() {
    auto& cash = station_.cash();
    if (Val(station_.screen()["Lab_NeedPay"].caption()) > 0 || !PaymentOpen()) return;
    cash.StartCompletion();
}

// ---- Framed protocol ----

void NoteValidator::FramedReceive() {
    std::string junk;
    auto flushJunk = [&] {
        if (junk.empty()) return;
        station_.AddList3Debug(" -15 MSComm8_OnComm bytes outside a frame " + BytesToHex(junk));
        station_.WrErrLog(-15, kHandler, " bytes outside a frame: " + BytesToHex(junk));
        junk.clear();
    };
    while (!mPaperCoinBuf.empty()) {
        const auto first = static_cast<uint8_t>(mPaperCoinBuf[0]);
        if (first == kEnquiry) {
            mPaperCoinBuf.erase(0, 1);
            AnswerEnquiry();
            continue;
        }
        if (first != kStx) {
            junk += mPaperCoinBuf[0];
            mPaperCoinBuf.erase(0, 1);
            continue;
        }
        if (mPaperCoinBuf.size() < 2) break;
        const auto length = static_cast<uint8_t>(mPaperCoinBuf[1]);
        if (length < kMinFrame || length > kMaxFrame) {
            junk += mPaperCoinBuf[0];
            mPaperCoinBuf.erase(0, 1);
            continue;
        }
        if (mPaperCoinBuf.size() < length) break;  // the rest of the frame is still on its way
        const std::string frame = mPaperCoinBuf.substr(0, length);
        const std::string check = HexToBytes(XorChecksumBytes(std::string_view(frame)));
        if (static_cast<uint8_t>(frame[length - 2]) != kEtx || check.empty() ||
            check[0] != frame[length - 1]) {
            flushJunk();
            station_.AddList3Debug(" -15 MSComm8_OnComm bad frame " + BytesToHex(frame));
            station_.WriteDown(-15, kHandler, " bad frame, not credited: " + BytesToHex(frame));
            // Looked at again from its second byte: a lost byte must not take the next frame with
            // it.
            mPaperCoinBuf.erase(0, 1);
            continue;
        }
        mPaperCoinBuf.erase(0, length);
        flushJunk();
        FramedStatus(frame);
    }
    flushJunk();
}

void NoteValidator::AnswerEnquiry() {
    auto& cash = station_.cash();
    auto& screen = station_.screen();
    // The answer is a frame like the enable frame: its mask switches the validator on. Only a
    // payment that takes money (or the hardware test) opens the channels; otherwise (a stop was
    // asked, the countdown is over, the test ended) the answer keeps them closed, whatever the
    // captions still say is due.
    uint8_t mask = 0;
    if (cash.AcceptorsWantedOn()) {
        const double due = std::nearbyint(Val(screen["Lab_NeedPay2"].caption()) -
                                          Val(screen["Lab_Pay"].caption()));
        mask =
            cash.BillChannelMaskForAmount(static_cast<int16_t>(std::clamp(due, -32768.0, 32767.0)));
    }
    port_->write(BuildFrame(mask, 0x09, 0x00));
    // Answered open, the validator is on as after the enable frame: the offs that look for a
    // device left on (a stop's, the exit's) tell it off.
    if (mask != 0) cash.NoteLateCoinWindow("MSComm8", kAcceptOn);
    station_.state().gCoinTimeLeft = station_.settings().gCoinTime;
}

void NoteValidator::FramedStatus(const std::string& frame) {
    auto& cash = station_.cash();
    const bool stacked =
        DecodeBillStatus(Hex(static_cast<uint8_t>(frame[3])), Hex(static_cast<uint8_t>(frame[5])));
    if (cash.Timer_CheckCoinHD().enabled()) {
        Control& shown = station_.screen()["Label1"];
        shown.setCaption(NumberText(Val(shown.caption()) + mBillPending));
        station_.state().gCheckCoinHDCount = 20;
        return;
    }
    if (!stacked || Timer_PaperCoinCheck().enabled()) return;
    const int value = mBillPending;
    if (!GateOpen() || !PaymentOpen()) {
        // The validator repeats a stacked report until it hears from the station: the window
        // keeps the repeats from being recorded twice.
        Timer_PaperCoinCheck().setEnabled(true);
        mBillPending = 0;
        if (value > 0) {
            RecordLateNote(value, PaymentFedTo(), station_.screen()["Lab_Mode"].caption(),
                           "stacked while no payment is open");
        } else {
            station_.AddList3Debug(" -15 MSComm8_OnComm stacked report without a note " +
                                   BytesToHex(frame));
            station_.WriteDown(
                -15, kHandler,
                " stacked report without a note while no payment is open: " + BytesToHex(frame));
        }
        return;
    }
    mBillPending = 0;
    NoteCredit(value, true, frame);
}

bool NoteValidator::DecodeBillStatus(std::string_view s, std::string_view v) {
    auto value = [](std::string_view hex) -> int {
        if (hex.empty()) return 0;
        const std::string bytes = HexToBytes(hex.size() == 1 ? "0" + std::string(hex) : hex);
        return bytes.empty() ? 0 : static_cast<uint8_t>(bytes[0]);
    };
    const std::string sBits = FullTwo(TenToTwo(value(s)));
    const std::string vBits = FullTwo(TenToTwo(value(v)));
    if (sBits[4] != '1') {
        mBillPending = 0;
        return false;
    }
    const int k = (value(v) / 8) % 8;
    if (k == 0) {
        if (vBits[0] == '0' && sBits[1] == '1') mBillPending = 100;
    } else {
        mBillPending = kFramedNotes[k];
    }
    return true;
}

// ---- The note credit ----

void NoteValidator::NoteCredit(int value, bool framed, const std::string& raw) {
    Station& s = station_;
    auto& cash = s.cash();
    auto& st = s.state();
    const auto& set = s.settings();
    auto& screen = s.screen();

    if (!framed && set.gEnCoinLockCard == 1 && set.gC310com != 0 && s.tickets().mC310Handle != 0)
        s.tickets().CloseC310Reader();
    if (framed) {
        Timer_PaperCoinCheck().setEnabled(true);
        st.gCoinProcessing = true;
    }
    Control& pay = screen["Lab_Pay"];
    pay.setCaption(NumberText(Val(pay.caption()) + value));
    CancelCardPayment();
    Control& due = screen["Lab_NeedPay"];
    const double left = Val(due.caption()) - value;
    due.setCaption(left < 0 ? "0" : NumberText(left));
    // The message is made now: the waits below may see the captions change.
    const std::string id = cash.TransactionId();
    const std::string mode = screen["Lab_Mode"].caption();
    const std::string message = NoteMessage(mode, id, value);
    // The open payment on disk, before any wait, like every credited coin, with the note's
    // message in the same record: a stop before its send begins loses no note (a restart
    // sends it and writes its paper-log line).
    s.reporting().PaymentCredited(PayMeans::Cash, message);
    if (!framed) st.gCoinTimeLeft = set.gCoinTime;
    if (value == 0) {
        s.AddList3Debug(" -15 MSComm8_OnComm stacked note worth 0 " + BytesToHex(raw));
        s.WrErrLog(
            -15, kHandler,
            " stacked note worth 0 for " + EscapedOutside(id) + ", raw bytes " + BytesToHex(raw));
    }
    // The send itself is on disk before it goes and ends after it, so a stop between the two
    // never sends it twice.
    auto& server = s.server();
    server.ReconnectBeforeSend(server.Winsock1(), framed ? 1.0 : 0.5);
    // Its payment's journal left for another payment in that wait wrote the message down as not
    // sent: it goes no more.
    if (s.reporting().WrittenDownWhenLeft(message)) {
        WritePaperLog(mode, id, value);
    } else if (SendNoteAct(mode, id, value, message, kHandler)) {
        s.Delay(0.2);
    }

    if (framed && Val(screen["Lab_NeedPay"].caption()) <= 0 && PaymentOpen())
        cash.StartCompletion();
}

void NoteValidator::RecordLateNote(int value, const std::string& id, const std::string& mode,
                                   const std::string& why, const std::string& journal) {
    Station& s = station_;
    s.AddList3Debug(" -7 MSComm8_OnComm note " + why + ": " + EscapedOutside(id) + " " +
                    std::to_string(value));
    s.WriteDown(-7, kHandler,
                " note " + why + ", not credited: " + EscapedOutside(id) + " " +
                    std::to_string(value) + "元 (" + std::string(kOwedBackWrittenDown) + ")");
    WritePaperLog(mode, id, value);
    // The driver's money, taken and counted for nothing: owed to the driver like change that
    // could not be paid.
    s.cash().RecordChangeShortfallOf(id, std::string(kHandler) + " note not credited", value, 0);
    // Sent while the link is up, else written to the error log at once: no payment keeps this
    // note, so a stop in a wait for the link would lose its message.
    s.cash().SendOrRecord(NoteMessage(mode, id, value), kHandler);
    // Written down: its acceptance leaves the journal. A stop just before this writes it down
    // once more at the restart rather than not at all.
    JournalTaking(journal);
    JournalTaken(journal);
}

std::string NoteValidator::NoteMessage(const std::string& mode, const std::string& id, int value) {
    return MessageNameByMode(mode, "AddPaperCoin?", "AddPaperCoin2?", "AddPaperCoin3?") + id + "?" +
           std::to_string(value) + "?繳費" + std::to_string(station_.settings().gMachineID) + "?OK";
}

bool NoteValidator::SendNoteAct(const std::string& mode, const std::string& id, int value,
                                const std::string& message, std::string_view source) {
    // The line before the message, both inside the act: a stop between them leaves the message
    // written down as uncertain beside its line, and a stop before the act leaves both to the
    // restart, once. The line goes after the wait for the link, not before it: a restart could
    // not tell a line written before that wait from none, and would write it twice or never.
    Reporting& reporting = station_.reporting();
    reporting.ActGoing({OutsideAct::Kind::MoneyMessage, value, message});
    WritePaperLog(mode, id, value);
    const bool sent = station_.cash().SendOrRecord(message, source);
    reporting.ActDone();
    return sent;
}

void NoteValidator::WritePaperLog(const std::string& mode, const std::string& id, int value) {
    station_.logs().WrToPaperLogOfMode(mode,
                                       EscapedOutside(id) + "\t" + std::to_string(value) + "元");
}

// Cash went in: the touch screen goes back to the code entry, and a card payment under way is
// called off.
void NoteValidator::CancelCardPayment() {
    Station& s = station_;
    auto& screen = s.screen();
    screen["frm_Touch.Picture1"].setVisible(false);
    screen["frm_Touch.Picture3"].setVisible(true);
    if (!screen["frm_Touch.Picture2"].visible()) return;
    s.state().gStopCard = true;
    s.ipass().Timer_IPass_Clear().setEnabled(true);
    screen["frm_Touch.Picture2"].setVisible(false);
    for (const char* n : {"frm_Touch.Label8", "frm_Touch.Label9", "frm_Touch.Label10"})
        screen[n].setCaption("");
    screen["frm_Touch.Command4"].setEnabled(true);
    screen["frm_Touch.Picture_CCC"].setVisible(false);
    s.ipass().Timer18().setEnabled(false);
    s.easyCard().Timer_SearchEM().setEnabled(false);
    if (s.settings().gEnTouchForm == 0) screen["frm_Touch"].setVisible(false);
}

}  // namespace ps
