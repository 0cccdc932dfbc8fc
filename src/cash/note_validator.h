// The bank-note validator on MSComm8, in one of two protocols chosen by IsICTPaper:
// - the single-byte protocol: the validator reports escrow (40 to 43), stacked (10) and power-up
//   (80) as single bytes, the station answers 02 (accept, acknowledge), 3E (enable), 5E (inhibit);
// - the framed protocol: the station sends eight-byte frames with a channel mask, the validator
//   asks with the enquiry byte 05 and reports its state in frames of its own length, checked by
//   their 03 and XOR byte.
// A stacked note is credited against the payment it was taken in; one stacked after that payment
// closed is recorded under it and not credited to whatever payment is open by then.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/event_loop.h"
#include "platform/serial_port.h"

namespace ps {

class Station;

class NoteValidator {
  public:
    explicit NoteValidator(Station& station);
    ~NoteValidator();

    SerialPort& port() { return *port_; }
    // Runs for 1.5 s after each framed credit: a stacked report inside it is not credited again.
    Timer& Timer_PaperCoinCheck() { return *timerCheck_; }

    // An eight-byte frame: 02, 08, the control byte, three data bytes, 03, and the XOR of the
    // second to the sixth byte. The toggle flips first; the control byte is 10 while it is set
    // and 11 while it is clear, so the validator can tell a repeated frame from a new one.
    std::string BuildFrame(uint8_t d1, uint8_t d2, uint8_t d3);
    // The framed status: sets mBillPending from the state byte s and the value byte v (two hex
    // digits each); true when s reports a stacked note.
    bool DecodeBillStatus(std::string_view s, std::string_view v);
    // A payment opens: the framed note value starts at 0. A note held in escrow by the
    // single-byte validator keeps its value and the transaction it was taken in.
    void PaymentOpens();
    // A note of the open payment waits in escrow: the payment countdown holds its end for it a
    // while, so a note put in at the last second is stacked into the payment that took it.
    bool NoteInEscrow();
    // The station is about to write the byte that starts its on and off commands (02): to the
    // single-byte validator it also accepts the note in escrow. A note whose escrow report waits
    // at the closed gate, or behind a credit's waits, is taken as accepted here, on disk before
    // the byte goes.
    void StationAccepts();
    // The gate may have opened (the countdown shows the code being paid): bytes that waited at
    // it are handled now, not only when the validator next sends something.
    void GateMayHaveOpened();
    // Notes a stopped station had accepted and never credited (their lines in the payment's
    // journal, name and what was written): credited to resumedId when it is their payment and
    // was taken back, else written down as owed to the driver.
    void ResumeAcceptedNotes(const std::vector<std::pair<std::string, std::string>>& journal,
                             const std::string& resumedId);
    // The start-up took back a payment a stopped station left taking money: the validator may
    // have been left on and hold a note in escrow whose report went to the dead station. Until
    // the validator would have handed such a note back (or reports a note or its power-up), the
    // on and off commands wait, since their 02 would accept a note of unknown value.
    void HoldAcceptsAfterStart();
    // Whether an on (true) or off command of the single-byte validator must wait, its 02 being
    // the accept of a note whose fate the station cannot know yet. The waits: the hold after a
    // start (HoldAcceptsAfterStart), and the two below. A command that waits is held, one for
    // all of them: the last one asked goes out by itself when every wait has ended; one that goes
    // now drops it.
    bool CommandWaits(bool on);
    // An off command waits so and has not gone out yet.
    bool OffHeld() const { return heldOn_.has_value() && !*heldOn_; }
    // Between payments the validator, left on by a stopped station, may hold a note in escrow
    // that no payment was open to take: the 02 of an off command would put it in the box, owed
    // to nobody. The off waits until the validator has handed the note back (true while it
    // waits); an on (a payment opening) ends the wait and takes the note as the start does.
    bool OffWaitsForEscrowReturn(bool on);
    // A note whose escrow report went unanswered a while may or may not have gone back yet: a 02
    // now might put it in the box or take nothing, and the station could tell neither its
    // stacked report from the next note's nor, after a kill, a note in the box from one handed
    // back. An on (true) or off command waits until the note is surely back (true while it
    // waits).
    bool CommandWaitsForEscrow(bool on);
    // A note the station accepted has its acceptance in the journal and its stacked report may
    // still come: a stop waits for it (never past the time a note is given to be stacked),
    // since a station ended now would leave the restart unable to tell a stacked note from one
    // that went back to its driver.
    bool StackedReportDue() const;
    // The journal line names of accepted notes begin so.
    static bool IsNoteJournalLine(std::string_view line);

    bool mPaperCoinSeq = false;  // the framed protocol's toggle
    int32_t mBillPending = 0;    // value of the note in escrow (single-byte) or last decoded
    std::string mBillPendingId;  // transaction the note in escrow was taken in
    std::string mBillPendingMode;
    std::string mBillPendingJournal;  // its acceptance's line in the payment's journal
    int64_t mBillPendingSinceMs = 0;  // when the note went into escrow
    // Notes accepted from escrow whose stacked report has not come, oldest first, when another
    // note went into escrow behind them: each stacked report belongs to the oldest.
    struct AcceptedNote {
        int32_t value;
        std::string id;
        std::string mode;
        std::string journal;  // its acceptance's line in the payment's journal
    };
    std::deque<AcceptedNote> ictStacking_;

  private:
    void MSComm8_OnComm();
    bool GateOpen();
    bool PaymentOpen();

    // Single-byte protocol.
    void IctReceive();
    struct HeldByte;
    // held: the byte waited at the closed gate (when, and for which payment).
    void IctByte(uint8_t b, std::string& unknown, const HeldByte* held);
    void IctClosedByte(uint8_t b);
    // The last escrow report read and not yet handled, taken out of the queue: nullopt when none.
    std::optional<HeldByte> QueuedEscrow();
    // An escrow report that waited at the closed gate past the time the validator surely holds
    // its note: answered no more.
    bool EscrowGoneBack(const HeldByte& h);
    void EndEscrowWait();
    // Takes in what the validator sent outside a receive, for the next receive to handle.
    void ReadOutsideReceive();
    void IctStacked();
    // A note accepted from escrow (the 02 that accepts it is written by the caller after this):
    // its acceptance goes into the payment's journal first, and it waits for its stacked report.
    void IctAccepted(int value, const std::string& id, const std::string& mode);
    // The note the next stacked report belongs to: the oldest accepted; nullopt when none is.
    std::optional<AcceptedNote> TakeStackedNote();
    // A stacked note credited to its payment, or written down as owed when that has closed.
    void IctStackedNote(const AcceptedNote& n, const char* whyLate);
    void NoteOfTheStart(AcceptedNote& n);
    // Accepted notes whose stacked report has not come long after the accept are taken as gone
    // back to the driver: they leave the payment's journal, written down in the error log (a
    // stacked report that still comes is handled as any).
    void NotesNeverStacked();
    std::string PaymentFedTo();
    void JournalTaking(const std::string& journal);
    void JournalTaken(const std::string& journal);
    void ReceiveNow();
    void IctCompletionCheck();

    // Framed protocol.
    void FramedReceive();
    void AnswerEnquiry();
    void FramedStatus(const std::string& frame);

  public:
    // The note's line in the paper log.
    void WritePaperLog(const std::string& mode, const std::string& id, int value);
    // A credited note's message as its act: its paper-log line first, then the message (kept
    // as not sent where the link is down). True when the link took it.
    bool SendNoteAct(const std::string& mode, const std::string& id, int value,
                     const std::string& message, std::string_view source);

  private:
    // The note credit of value; raw are the validator's bytes that reported it.
    void NoteCredit(int value, bool framed, const std::string& raw);
    // A note taken in by a payment that has closed meanwhile: written to the paper log and the
    // error log and sent to the server under that payment, not credited.
    void RecordLateNote(int value, const std::string& id, const std::string& mode,
                        const std::string& why, const std::string& journal = {});
    std::string NoteMessage(const std::string& mode, const std::string& id, int value);
    void CancelCardPayment();

    Station& station_;
    std::unique_ptr<SerialPort> port_;
    std::unique_ptr<Timer> timerCheck_;
    // Looks, a while after the station accepted a note, whether its stacked report came.
    std::unique_ptr<Timer> stackedLook_;
    std::string mPaperCoinBuf;  // framed: bytes received and not yet part of a whole frame
    // Single-byte: bytes that came while the gate was closed, with when they came and the
    // payment on the screen then (the payment a note in escrow was fed to).
    struct HeldByte {
        uint8_t b;
        int64_t atMs;
        std::string id;
        std::string mode;
    };
    std::vector<HeldByte> ictHeld_;
    std::unique_ptr<Timer> kick_;  // handles held bytes once the gate opens
    // The one command held while any wait is on (true: on), and what a wait's end does with it.
    std::optional<bool> heldOn_;
    void WaitEnded();
    // The hold of the on and off commands after a start that took a payment back.
    void EndStartHold();
    int64_t startedMs_ = 0;
    bool startHold_ = false;
    std::unique_ptr<Timer> startHoldEnd_;
    // The off that waits for a note of no payment to go back to the driver.
    void EndOffWait();
    bool offWaits_ = false;
    std::unique_ptr<Timer> offWaitEnd_;
    // The wait until a note whose report went unanswered is surely back (on while its timer
    // runs), and the last such report the opened gate left unanswered.
    std::unique_ptr<Timer> escrowWaitEnd_;
    std::optional<HeldByte> unanswered_;
    int journalSeq_ = 0;
    std::string ictQueue_;  // single-byte: bytes read and not yet handled
    bool busy_ = false;     // a receive is being handled; a nested one only queues its bytes
};

}  // namespace ps
