// Payment reports to the server: one sender per means of payment, all on one skeleton (gate,
// claim, one reconnect, then the live send under the acknowledgement watchdog or the stored copy
// in ReSend), the watchdog Timer_CheckPayInfo, and the ReSend store the heartbeat replays.
//
// A live report is also kept in the folder ReSendWait from the moment its payment is claimed
// until the server acknowledges it. When its wait ends without an acknowledgement (the single
// resend went unanswered, or a newer live report took the watchdog over) or the station starts
// and finds it, it moves into ReSend in its stored form, so a payment is never left unreported.
//
// Where Reporting's parts are: payment_report.cpp (the report skeleton, SendPayInfo*),
// acknowledgement_watchdog.cpp (Timer_CheckPayInfo, the acknowledgements), report_filing.cpp
// (waiting copies, filing in ReSend), held_reports.cpp (reports the disk would not take),
// change_messages.cpp, money_credited.cpp (PaymentCredited), stored_forms_take_money.cpp (cash
// credited after its report), payment_journal.cpp (the open payment's journal as it goes),
// card_requests.cpp (card and Taiwan Pay requests in flight), payment_recovery.cpp
// (RecoverOpenPayment at the start).
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error_log.h"
#include "reporting/open_payment.h"
#include "reporting/pay_info_messages.h"
#include "reporting/resend_store.h"
#include "station/subsystem.h"

namespace ps {

class Timer;

// The error log's lines (source "PayOpen") for the journal going down, with what the system
// said, and coming back: what the station wrote in between, the journal may not know of.
inline constexpr std::string_view kJournalDownHead = "PayOpen cannot be written (";
inline constexpr std::string_view kJournalDownTail =
    "): the acceptors are switched off and no money is taken until it can be written; the open "
    "payment is kept in memory";
std::string JournalDownLine(std::string_view reason);
inline constexpr std::string_view kJournalBackLine =
    "PayOpen can be written again: the station takes money again";
// The text of an error-log line (source and description) is one of these two.
bool IsJournalDownText(std::string_view text);
bool IsJournalBackText(std::string_view text);
// On the screen while the station cannot write its money down and takes none.
inline constexpr std::string_view kJournalDownMessage = "系統記錄無法寫入  暫停收費  請洽服務人員";

class Reporting : public Subsystem {
  public:
    explicit Reporting(Station& station);
    ~Reporting() override;

    // One report per means of payment; each runs once per payment (the tag of Lab_ID).
    void SendPayInfoCash();
    void SendPayInfoDiscount(int discountQty, const std::string& discountKind,
                             const std::string& discountCode);
    void SendPayInfoIPass();
    void SendPayInfoEasyCard();
    void SendPayInfoTWPay();
    void SendPayInfoCreditCard();

    // The acknowledgement watchdog: ticks every second from start-up on.
    Timer& Timer_CheckPayInfo() { return *timerCheckPayInfo_; }
    void Timer_CheckPayInfo_Timer();

    // Files a stored report in ReSend under a new unique name made from the file name; false (and
    // a line in the debug list and the error log) when it could not be written. hold: what the
    // disk does not take is kept in memory, replayed from there and filed once the disk takes it.
    bool WrReSend(const std::string& fileName, const std::string& text, bool hold = true);

    // The server's acknowledgement of a live report ("RePayInfo", "RePayInfoMifare"). It names
    // no payment: the car park answers reports in the order they went out, so it is taken for
    // the oldest report with a send not yet answered; the first answer of a report acknowledges
    // it (its waiting copy dropped, or its filed copy taken back within its minute), an answer to
    // its resend is used up on it. A replayed stored report's "RePayInfo2" is the heartbeat's own
    // and never ends a live report's wait.
    // connection: the Winsock1 connection the answer came in on; only a send on that same
    // connection can be the one it answers.
    void PayInfoAcknowledged(uint64_t connection);

    // For the heartbeat's replay of ReSend: the stored reports, oldest first; and whether a live
    // report still waits for its acknowledgement (its stored twin is then not in ReSend).
    std::vector<std::filesystem::path> StoredReports() const;
    bool LiveReportWaiting() const;
    // A live report filed after its resend went unanswered is held back from the replay for the
    // rest of a minute after its own first send, whatever other report goes out meanwhile: the
    // car park, which has it twice already, may still acknowledge it late, and the
    // acknowledgement then takes the filed copy back.
    bool HeldFromReplay(const std::filesystem::path& file);

    // Stored reports the disk would not take (ReSend or ReSendWait not writable, no file
    // descriptor to spare), kept in memory: the replay sends them as it sends the files of
    // ReSend, and each is filed as soon as the disk takes it.
    struct HeldCopy {
        uint64_t id = 0;
        std::string line;
    };
    std::vector<HeldCopy> HeldForReplay() const;
    // The car park has the held report (acknowledged, or a kind it never acknowledges).
    void HeldReportDelivered(uint64_t id);

    // Start-up, before the server link connects: reports that a stopped station left waiting for
    // their acknowledgement move into ReSend, and half-written temporary files go.
    void RecoverPendingReports();

    ReSendStore& store() { return store_; }
    // Waiting copies that a stopped station left and the start could not move into ReSend (the
    // folders could not be read or written then) are moved as soon as they can be, at the
    // watchdog's ticks: a copy the start did not see is still filed once.
    void RecoverLeftWaitingCopies();

    // The open payment on disk (PayOpen), from its first credited money until its report and its
    // change are settled. Every path that credits money to a payment (coins, notes, tokens, a
    // card or Taiwan Pay amount) calls PaymentCredited with the means its report will take, once
    // the captions hold the amount and before anything waits; the completion tells how the
    // change went, the report how far it came. True when the money came after the payment's change
    // was worked out: it is written down at once as change not paid, and nothing may pay it.
    // message: the money's own message, made and not yet sent, kept in the same record (a
    // restart sends it when its send was never begun); act: what follows the record at once
    // (the money's message sent, its payment-log line), ended by ActDone. paidBack: money after
    // the change that its device pays back itself (the coin changer); only what it cannot pay is
    // written down, by the payback. offTheFee: money taken off the fee rather than paid (a
    // money-mode token's worth), which the captions do not count as paid.
    bool PaymentCredited(PayMeans means = PayMeans::Cash, const std::string& message = {},
                         std::optional<OutsideAct> act = {}, bool paidBack = false,
                         int offTheFee = 0);
    // What the last credit added to the change owed after the change was worked out.
    int LateMoneyOwed() const { return lateOwed_; }
    // A card, credit card or Taiwan Pay alone paid payment payCode and zeroed its fee caption:
    // what the payment held once the card was credited, the amount its change starts above.
    std::optional<int> PaidByCardAloneUpTo(const std::string& payCode) const {
        if (!paidByCardAt_ || paidByCardAt_->payCode != payCode) return std::nullopt;
        return paidByCardAt_->changeOwed;
    }
    // The changer is about to pay back money of payment id owed after its change: on disk first
    // as the payment's change, asked and not yet paid. 1: so written; 0: the payment's own
    // change is still to be worked out or under way, asked again later; -1: the journal does not
    // hold it (the payback goes without it).
    int LatePaybackGoing(const std::string& id, int amount);
    // A coin the changer took for payment id after its report went out with money still due: the
    // report stands as it was sent (the car park has the payment as owing), and the coin is not
    // the payment's, owed back whole. The journal keeps it as owed back (the payment's record
    // again, its report settled, when it had gone), with the coin's message as the act (ended by
    // ActDone). False when the journal holds another payment: the payback goes without it.
    bool MoneyAfterReportOwedBack(const std::string& id, int amount, OutsideAct act);
    // Money owed back that will not be paid back: taken off what is owed, with the record of
    // it not paid as the act (ended by ActDone once written). False: the journal does not hold it.
    bool LateOwedWrittenDown(const std::string& id, int amount,
                             std::optional<OutsideAct> shortfall);
    // The journal holds payment id's change as asked and not yet settled.
    bool JournalsChangeOf(const std::string& id) const;
    // A payout command of the open payment's change is on disk as under way, its end not yet.
    bool PayoutUnderWay() const;
    // The device that takes the change was asked for it (0: nothing to pay, or no device); the
    // change no device takes (beyond its cap, or with none fitted) is written down next.
    void ChangePlanned(int asked, std::optional<OutsideAct> shortfall = {});
    // A payout command of amount is about to go out, paidSoFar gone before it; its end is
    // ChangeProgress with what went out. what: the command as the operator reads it (the coins
    // and the device), kept with it so that a restart can tell what may have gone out.
    void ChangePaying(int paidSoFar, int amount, const std::string& what = "payout");
    // What the device has put out so far, before its result is final.
    void ChangeProgress(int paidSoFar);
    // The device's result; the change it did not pay is written down next (the shortfall's
    // end is the next act or ActDone). settles: no change report follows.
    void ChangePaid(int paid, std::optional<OutsideAct> shortfall = {}, bool settles = false);
    // The payout command under way was not confirmed in its wait: the coins may have gone out.
    // Written down as uncertain under source, once across stops, and taken off what was asked:
    // neither paid nor short, and never paid again. Its end is ChangeProgress. False when no
    // payout of the open payment is under way.
    bool PayoutUncertain(std::string_view source);
    // The report of the change went out (its act's end), or there is none to send.
    void ChangeReported();
    // Every change message (the "AddCoinLog" families) goes out here. id: the payment whose
    // report it follows (empty for a remote payout's). Sent at once when the link takes it; else
    // it is kept in ReSend, or in memory and with its open payment in the journal while the disk
    // will not take it, and the replay sends it once after its payment's report has reached the
    // car park. So is one whose payment's report goes by the replay. True when it went live.
    bool SendChangeMessage(const std::string& message, std::string_view source,
                           const std::string& id);
    // The report of payment id has not yet reached the car park: not yet made, waiting for its
    // acknowledgement, stored in ReSend or held in memory.
    bool ReportPendingFor(const std::string& id) const;
    // Its report goes by the replay: stored in ReSend or held in memory.
    bool ReportStoredFor(const std::string& id) const;
    // A money message of the open payment that waits for the link before it is sent; kept with
    // any other still waiting until MessageDone of that message.
    void MessagePending(const std::string& message);
    void MessageDone(const std::string& message);
    // Whether this money message, pending in a journal that was left for another payment while
    // its sender waited, was written down there as not sent (once: the sender sends it no more).
    bool WrittenDownWhenLeft(const std::string& message);
    // Whether this money message waits in the open payment's journal.
    bool MessageIsPending(const std::string& message) const;
    // An act of the open payment outside its journal is about to happen: it is on disk first,
    // and a pending message it sends is no longer pending. Nothing when no payment is open.
    void ActGoing(OutsideAct act);
    // The act happened: its end is appended, made durable by the next record.
    void ActDone();
    bool PaymentOpen() const { return open_.has_value(); }
    // "StartPay" opened the payment on the screen: it is in the journal before any acceptor goes
    // on, so a station stopped before its first money finds it at its next start. False when it
    // cannot be written: the payment is then refused.
    bool PaymentOpened();
    // The bytes a coin line handed over, on disk before their quiet gap (only while a payment is
    // open); taking: they are about to be handled as a report, all but the last `waiting` bytes
    // on disk, which the system handed over after the read and which wait for the next one;
    // taken: handled.
    // True once the bytes are on disk.
    bool CoinBytesRead(const std::string& line, std::string_view bytes);
    void CoinBytesTaking(const std::string& line, size_t readSize = 0, size_t waiting = 0);
    // The reports of the read being handled still to be credited after the one about to be.
    void CoinBytesLeft(const std::string& line, const std::string& bytes);
    void CoinBytesTaken(const std::string& line);
    // A read of the line refused as a faulty line's while the journal holds it (nullopt: it does
    // not): the refusal's record keeps where the journal stood, so a start knows whether the
    // read's mark came after it.
    std::optional<OpenPaymentFile::ReadInHand> CoinReadInHand(const std::string& line);
    // At a start, a read the stopped station refused at place, leaving left of the line: when the
    // journal found never marked it, the bytes handed to the live path again are only left (and
    // what the line read since), and the journal says so. False when that could not be written.
    // No read of the line waits in the journal for its mark: the journal's records say so.
    bool CoinReadMarked(const std::string& line) const {
        return !journalDown_ && !payOpen_.holdsReadInHand(line);
    }
    bool CoinReadRefusedBefore(const std::string& line, std::string_view place,
                               const std::string& left);
    // At a start, the journal holds bytes a stopped station read and never marked handled.
    bool CoinBytesLeftAtStart() const { return !recoveredRaw_.empty(); }
    // A coin or token acceptor (its line) is about to be told off, or on: the open payment's
    // journal holds it first, so a start tells the bytes the line read after the off from the
    // payment's own (AfterOffAtStart). Nothing while no payment is open.
    void AcceptorToldOff(const std::string& line);
    void AcceptorToldOn(const std::string& line);
    // At a start, the bytes of line the stopped station read after the payment's off of its
    // acceptor and before any on, as [first, second) of the size bytes handed over ({0, 0}: none).
    std::pair<size_t, size_t> AfterOffAtStart(const std::string& line, size_t size) const;
    // At a start, the stopped station told the acceptor of line off for its payment and not on
    // again: what the line sends from now on comes after that off.
    bool StillOffAtStart(const std::string& line) const;
    // A note the validator was told to accept, on disk before the byte that accepts it goes, with
    // or without a payment open: its line stays in the journal, across the payment's end, until
    // the note is credited or written down (CoinBytesTaking and CoinBytesTaken of the line).
    void NoteAccepting(const std::string& line, std::string_view what);
    // An hours token's grant is about to be reported: its line (what: the payment) goes on disk
    // with the report's claim, the record that marks the token's read handled, so a stop finds
    // either the read to handle again or the token's line, never both (CoinBytesTaking and
    // CoinBytesTaken of the line settle it).
    void TokenGrantGoing(const std::string& line, std::string_view what);
    // What a restart found of a payment that was still taking money: it is taken back on the
    // screen by the cash, its countdown going on from where it was, and the bytes its coin lines
    // had read and not handled are handled as the live path does. Nullptr when there is none.
    const OpenPayment* ResumablePayment() const { return resumable_ && open_ ? &*open_ : nullptr; }
    // Seconds since the payment's last record (its last money, or its opening) was written.
    int64_t resumableAgeSeconds() const { return resumableAge_; }
    // When the station before this start last wrote the journal, on the loop's clock; nullopt
    // with no journal or no time in it.
    std::optional<int64_t> JournalWrittenMs() const { return journalWrittenMs_; }
    std::vector<std::pair<std::string, std::string>> TakeRecoveredCoinBytes();
    // What the journal a stopped station left holds of line's bytes, not yet handled.
    std::string RecoveredCoinBytes(const std::string& line) const;
    // Bytes of line a stopped station kept elsewhere (the NRI validator's coins): into the
    // journal now, and handed to the live path with the rest; false when the journal did not
    // take them (they are handed over all the same).
    bool CoinBytesRecovered(const std::string& line, const std::string& bytes);
    // The payment the journal held at the start (empty: none): coin bytes read for it after it
    // closed are its late coins.
    const std::string& RecoveredPaymentId() const { return recoveredId_; }
    // The payment the stopped station settled last, where its acceptors were told off so shortly
    // before that coins on their way may still come: its code, and when that off was on the
    // loop's clock. A start before any fee owes those coins back under its code.
    struct SettledLateCoins {
        std::string id;
        int64_t offAtMs = 0;
    };
    const std::optional<SettledLateCoins>& SettledPaymentOfLateCoins() const {
        return settledLate_;
    }
    // The hardware test ran since: what the acceptors take from now on is no late money of it.
    void ForgetRecoveredPayment() {
        recoveredId_.clear();
        settledLate_.reset();
    }
    void PaymentResumed() { resumable_ = false; }
    // False while the open payment's journal cannot be written (a full or failing disk): the
    // station then takes no money. When it was failing, a write is tried again first.
    bool JournalWritable();
    // A write-down the journal may still ask about at a restart: this line of the error log (its
    // source where span says) is the change not paid of the act the open payment leaves under way.
    bool WriteDownAsked(std::string_view line, SourceSpan span) const;
    // The start has settled what a stopped station left: write-downs it made while its journal
    // was down are asked about no more.
    void StoppedJournalSettled();
    // False while the last payment's report waits with the journal as its only copy on disk and
    // the copy still cannot be written elsewhere: the next payment may not take the journal.
    bool JournalFreeForNextPayment();
    // The open payment holds money, not only a card request waiting for its answer.
    bool PaymentHasMoney() const { return open_.has_value() && !openedForCard_ && !openedAtStart_; }
    // So for the payment of id: money-mode tokens count, which the amount paid leaves out.
    bool PaymentHasMoneyOf(const std::string& id) const {
        return PaymentHasMoney() && open_->snap.id == id;
    }

    // A card or Taiwan Pay request that may take money (deduct, autoload, sale, order) is about
    // to go out for the payment on the screen: it is on disk before it goes. The credit of its
    // amount (PaymentCredited with its means) ends it; so does its answer refused or settled.
    void CardRequestGoing(const CardIntent& intent);
    void CardRequestAnswered(PayMeans means);
    // A request of means is out for the open payment.
    bool CardRequestOut(PayMeans means) const {
        return open_ && open_->inFlight && open_->inFlight->means == means;
    }
    // Ended with no answer that says what it took: written down as uncertain with every field.
    void CardRequestUncertain(std::string_view procedure, std::string_view why);
    // A request written down as uncertain, text naming it as the write-down does: its answer
    // may yet come and settle it (RequestSettled).
    void RequestWrittenDown(const CardIntent& intent, std::string text);
    // The request out for p (p.inFlight) written down as uncertain under number in procedure,
    // why saying how it was left, and kept for an answer that may yet settle it.
    void WriteDownUncertainRequest(int number, std::string_view procedure, const OpenPayment& p,
                                   std::string_view why);
    // The answer of a request of means (request: as sent) came after all and did what how says:
    // a request written down as uncertain gets a line saying it is settled, once.
    void RequestSettled(PayMeans means, std::string_view request, std::string_view procedure,
                        std::string_view how);
    // A card or Taiwan Pay request left without its answer beside cash: the change it would leave
    // owed, were it charged, is written down (uncertain) (p.inFlight is the request).
    void ChangeIfChargedWrittenDown(std::string_view procedure, const OpenPayment& p);
    // So for each request given up beside p's cash, in turn, and for all of them together
    // where they owe more so than their lines add up to.
    void ChangeIfChargedWrittenDown(std::string_view procedure, OpenPayment p,
                                    const std::vector<CardIntent>& given);
    // A request left by a stopped station and kept as given up beside its payment's cash has
    // its answer after all: the change it would owe is no longer written down at the report.
    void GivenUpRequestAnswered(const std::string& payCode, const CardIntent& intent);
    // The payment on the screen as the report of means would take it now.
    PaymentSnapshot PaymentNow(PayMeans means);
    // A card amount taken for a payment that has closed since its request went out: reported for
    // that payment on its own, live under the watchdog with its stored form waiting, or stored in
    // ReSend; the payment on the screen is not touched.
    void ReportClosedPayment(PayMeans means, const PaymentSnapshot& snap);
    // The payment ended with no money: one "StartPay" opened that took and asked nothing leaves
    // the journal and is kept as the settled record for its late coins; a card request still out
    // for it is written down as uncertain now, not left for the next payment or start.
    void PaymentEndedWithoutMoney();
    // The request a stopped station left out, kept open after the start until the card is read
    // back (RecoveredCardRead) or that cannot be done (RecoveredCardUnread).
    const CardIntent* RecoveredCardIntent() const;
    // The card read back after the start: balanceAfter is what it holds now, autoLoaded what an
    // autoload deduct adds before it takes (the card's autoload value). A debit found is reported
    // once (filed in ReSend); no debit is written down as such; anything else is uncertain.
    // True when it found the debit.
    bool RecoveredCardRead(int64_t balanceAfter, int64_t autoLoaded = 0);
    void RecoveredCardUnread(std::string_view why);

    // Start-up, before anything touches money: settles the payment a stopped station left open.
    // A report that never went out is filed in ReSend, an unfinished payment is written down;
    // change owed is left for ReportRecoveredChange of the cash, once the link is up.
    void RecoverOpenPayment();
    const OpenPayment* RecoveredChange() const {
        return open_ && open_->recovered ? &*open_ : nullptr;
    }
    void RecoveredChangeSettled();

    // Shared report state: the last live report and the acknowledgement countdown in watchdog
    // ticks (0 = idle). The acknowledgement flag mPayInfoAck is the station's state.
    std::string gPayInfoMsg;
    int16_t gPayInfoWait = 0;

  private:
    // The line of the change owed were all of `charged` charged, beside p's cash; none when
    // they would owe nothing.
    void ChangeIfChargedLine(std::string_view procedure, const OpenPayment& p,
                             const std::vector<CardIntent>& charged);
    // The watchdog's name in the logs, and its timer's handler.
    static constexpr std::string_view kWatchdog = "Timer_CheckPayInfo_Timer";
    int lateOwed_ = 0;
    struct Discount {
        int qty = 0;
        std::string kind;
        std::string code;
    };
    // A live report under the watchdog, from its send until it is acknowledged, or until the
    // minute after its first send is over once it was filed unanswered.
    struct LiveWait {
        uint64_t seq = 0;
        std::string message;
        std::string name;                   // its stored form's file name
        std::optional<std::string> stored;  // its stored form
        PayMeans means = PayMeans::Cash;    // and what it was made from
        PaymentSnapshot snap;
        std::optional<std::filesystem::path> waitingFile;  // in ReSendWait or the journal
        int16_t wait = 0;                                  // its own countdown in ticks
        bool resent = false;
        int ticksAfterResend = 0;
        int64_t sentMs = 0;
        // Filed unanswered: its copy in ReSend (none when held in memory), and its name in the
        // open payment's journal, if it has one.
        bool filed = false;
        std::optional<std::filesystem::path> filedFile;
        std::string journalName;
        // Its sends that went out (the first send and the resend) and are not answered yet, each
        // with the connection it went on: the car park answers each send it receives on the
        // connection it came in on, so a second answer is this report's too and settles no
        // other. A send whose connection is gone is answered never: a later connection's answers
        // are not its. Kept until every send still answerable is answered, or a minute after the
        // last.
        struct Sent {
            uint64_t connection = 0;
        };
        std::vector<Sent> unanswered;
        bool answered = false;
        int64_t lastSendMs = 0;
    };
    LiveWait* FindLive(uint64_t seq);

    void Report(PayMeans means, const Discount& discount);
    // The stored form kept in ReSendWait while its report waits; the failure is logged.
    std::optional<std::filesystem::path> KeepWaiting(const std::string& waitingName,
                                                     const std::string& stored,
                                                     std::string_view procedure);
    PaymentSnapshot TakeSnapshot(PayMeans means, const Discount& discount);
    std::string Clean(std::string_view procedure, std::string_view field, std::string_view text);
    void GoOnline(PayMeans means, const PaymentSnapshot& snap, const std::string& fileName,
                  const std::optional<std::string>& stored,
                  std::optional<std::filesystem::path> waitingFile);
    // The live send under the acknowledgement watchdog; the report keeps its own wait.
    void SendUnderWatchdog(PayMeans means, const PaymentSnapshot& snap, const std::string& fileName,
                           const std::optional<std::string>& stored,
                           std::optional<std::filesystem::path> waitingFile);
    void GoOffline(PayMeans means, const PaymentSnapshot& snap, const std::string& fileName,
                   const std::optional<std::string>& stored,
                   const std::optional<std::filesystem::path>& waitingFile);
    void PrintCashSlip(const PaymentSnapshot& snap);
    void FinishTicketCards();
    // A live report's wait ends unanswered: its stored form goes into ReSend (or is held), and
    // the report is still taken back by a late acknowledgement within its minute.
    void FileUnanswered(uint64_t seq, std::string_view why);
    // The report of that send was acknowledged.
    void ReportAnswered(uint64_t seq);
    // The stored form of a report goes into ReSend: its waiting copy moved in, or written anew;
    // when the disk takes neither it is held in memory. The file it went into, if any.
    std::optional<std::filesystem::path> FileStoredForm(
        const std::string& name, const std::optional<std::string>& stored,
        const std::optional<std::filesystem::path>& waitingFile, std::string_view source,
        uint64_t liveSeq);
    // The same without a word: the file, or nothing when the disk does not take it yet (why:
    // what the system said).
    std::optional<std::filesystem::path> TryFile(
        const std::string& name, const std::string& text,
        const std::optional<std::filesystem::path>& waitingFile, std::string* why = nullptr);
    void Hold(const std::string& name, const std::string& text,
              const std::optional<std::filesystem::path>& waitingFile, uint64_t liveSeq);
    bool MoveWaitingToReSend(const std::filesystem::path& waiting, std::string_view source,
                             std::filesystem::path* filedAs = nullptr);
    // Said once on the console, in the debug list and the error log while a folder of reports
    // cannot be written, and once when it can again.
    void CannotWrite(const std::filesystem::path& folder, std::string_view what);
    void WritableAgain(const std::filesystem::path& folder);
    void LogFailure(std::string_view source, std::string_view what);
    // The open payment's report: claimed (its waiting copy about to be written), then filed.
    // True when the journal now holds the report as waiting, its stored form in place of a
    // waiting copy.
    bool ClaimOpenPayment(PayMeans means, const PaymentSnapshot& snap, const std::string& waiting,
                          const std::string& stored);
    void OpenPaymentFiled(PayMeans means, const PaymentSnapshot& snap);
    // Writes the open payment, or removes it once it is settled; an act's end alone may wait
    // for the next record's sync.
    void KeepOpenPayment(bool durable = true);
    // The open payment takes its number before its first record: a start knows by it a journal
    // whose payment was settled.
    void NumberOpenPayment();
    // The open payment was opened by "StartPay" and has taken, asked and left nothing yet.
    bool OpenedEmpty() const;
    // The open payment leaves the journal (PayOpen removed) and is kept as the settled record
    // its late coins are credited to.
    void JournalLeftAsSettled();
    // At the start: the act the stopped station left under way is settled without doing it
    // again, from the error log where it can be, else written down as uncertain.
    void SettleOpenAct(OpenPayment& p);
    // A payout whose end is unknown (left under way, or written down as uncertain before the
    // stop): the change is settled at the start without a change message where nothing surely
    // went out, what the device was never asked written down short.
    void SettleChangeOfUncertainPayout(OpenPayment& p);
    // The steps of RecoverOpenPayment. The coin bytes the stopped station read and never
    // handled, kept for the cash to hand to the live path.
    void KeepCoinBytesLeft();
    // The payment the journal holds (line: its last whole record), or nothing: a journal that
    // cannot be read is set aside for the operator, one a power cut left empty goes.
    std::optional<OpenPayment> OpenPaymentLeft(const std::optional<std::string>& line);
    // A journal whose payment was settled before is set aside and said, never taken back.
    void SettledJournalSetAside(const std::string& line);
    // The open payment kept in the error log while its journal's name is in doubt: a record of
    // it, and the line that says it is settled. PaymentLeftInLog: the last record the error logs
    // hold with no such line after it (a stopped station's payment no file may hold).
    void PaymentKeptInLog(const std::string& line);
    void PaymentKeptInLogSettled();
    std::optional<std::string> PaymentLeftInLog();
    // The card or Taiwan Pay request it left out: read back from the card later where the
    // reader can, else written down as uncertain and never sent again.
    void SettleRequestLeftOut(OpenPayment& p, bool takenBack);
    // The report it left waiting with the journal as its copy, filed in ReSend under the
    // journal's name; the stored form, when ReSend would not take it (the journal keeps it).
    std::optional<std::string> FileReportKeptInJournal(const OpenPayment& p);
    // Its waiting copy is on disk, in ReSendWait or already filed in ReSend.
    bool WaitingCopyLeft(const OpenPayment& p) const;
    // Its report was filed before the stop (sent live, waiting, or its waiting copy written).
    bool ReportLeftFiled(const OpenPayment& p) const;
    // Its report, cash and all, reaches the car park apart from a request it left out: filed
    // before the stop, or by this start as paid in full.
    bool CashReportedAtStart(const OpenPayment& p, bool takenBack) const;
    // The payment as a credit-card sale it left takes it, its cash reported or not.
    PaymentSnapshot SaleLeftFor(const OpenPayment& p, bool takenBack) const;
    // Still taking money: taken back on the screen once the devices are open.
    void TakeBackPayment(const OpenPayment& p);
    // Never reported: filed in ReSend when paid in full, else written down as unfinished. The
    // stored form when ReSend would not take it (the journal keeps it).
    std::optional<std::string> SettleUnreportedPayment(const OpenPayment& p);
    // The live report's stored form is the open payment's journal record, not a file.
    bool WaitingInJournal(const std::filesystem::path& waiting) const;
    // Ends the wait of a report's waiting copy, in the journal or in ReSendWait (text: the report
    // the copy holds, when known).
    void DropWaitingCopy(const std::filesystem::path& waiting, std::string_view source,
                         bool acknowledged, const std::optional<std::string>& text = {});
    // The payment leaves the journal while its report waits: its copy goes into ReSendWait.
    // False when the copy could not be written.
    bool WaitingCopyOutOfJournal();
    // Coin bytes read while no payment is open: the settled payment they are credited to goes
    // back on disk with them; false when they are no payment's.
    bool LateCoinsOnDisk(const std::string& line);
    // The payment opened for a card request alone, with nothing credited: nothing to keep.
    void DropEmptyOpenPayment();
    // The journal could not be written: the acceptors go off and the station says so, once.
    void JournalFailed();
    // It was written again: said once, and money may be taken again.
    void JournalBack();
    // Each second while something could not be written: the payment held in memory goes into
    // the journal, and the reports held for ReSend are filed, as soon as the disk takes them.
    void WriteHeldRecords();

    // The journal failed at its last write and has not been written since.
    bool journalDown_ = false;
    // Stored reports that could not be filed in ReSend, kept until they are or until the car
    // park has them: the name they go under, their text, their waiting copy (a file or the
    // journal's record) if one was written, and the live report they are the stored form of.
    struct HeldReport {
        uint64_t id = 0;
        std::string name;
        std::string text;
        std::optional<std::filesystem::path> waitingFile;
        uint64_t liveSeq = 0;
        // A change message, not a report: the payment whose report it follows, and whether that
        // payment's journal keeps it too (until it is filed or the car park has it).
        bool change = false;
        std::string payment = {};
        bool journaled = false;
    };
    // A change message the link did not take: filed in ReSend, else held in memory and, while
    // its payment is open, in the journal.
    void HoldChange(const std::string& message, const std::string& id);
    // A held change message is filed or delivered: the journal no longer needs to keep it.
    void HeldChangeOut(const HeldReport& h);
    // The open payment's journal keeps a change message ReSend has not taken yet (tried again).
    bool JournalKeepsHeldChange();
    // At the start: the change messages the journal kept go into ReSend, or are held again.
    void FileJournaledChanges(OpenPayment& p);
    std::vector<HeldReport> heldReports_;
    // Held reports filed in ReSend when the disk took them again, by id: one whose replay from
    // memory was out at that moment and is acknowledged after takes its filed copy back (known
    // by its text where its folder is not in its place).
    struct FiledHeld {
        std::filesystem::path file;
        std::string text;
    };
    std::map<uint64_t, FiledHeld> filedHeld_;
    uint64_t heldSeq_ = 0;
    // Folders of reports that could not be written, said once each.
    std::vector<std::filesystem::path> unwritable_;

    ReSendStore store_;
    OpenPaymentFile payOpen_;
    std::optional<OpenPayment> open_;
    // Money messages of journals left for another payment, written down as not sent, that a
    // sender still waiting would otherwise send as well.
    std::vector<std::string> writtenDownWhenLeft_;
    // The stored form of the report the journal keeps as waiting.
    std::string journalCopy_;
    // The payment whose report and change were settled last, with the change it owed: money
    // credited to it afterwards (a changer's deposit after the close) is owed and never paid.
    struct Settled {
        std::string payCode;
        int changeOwed = 0;
    };
    std::optional<Settled> lastSettled_;
    // That payment as its journal held it last: coin bytes read for it after its journal was
    // emptied (a coin on its way as the "off" went out) put it back on disk with them, so a
    // station stopped in their quiet gap writes them down under it. lateLines_: their lines.
    std::optional<OpenPayment> settledRecord_;
    std::vector<std::string> lateLines_;
    // What the payment owed beyond its fee once its change was worked out: the completion settles
    // the amount paid at the fee as it hands the change to a device, so only money beyond this
    // came afterwards.
    std::optional<Settled> owedAtChange_;
    // A card or Taiwan Pay amount alone paid the payment on the screen: its flow zeroes the fee
    // caption, so the fee it paid is what the payment held once the card was credited (payCode,
    // that amount). Money credited after it while the payment is still on the screen is owed.
    std::optional<Settled> paidByCardAt_;
    int OwedAtChange(const OpenPayment& p) const;
    // Money credited, as PaymentCredited works it out: the payment as its report would give it
    // now, and what the credit brings and owes.
    struct Credit {
        PayMeans means = PayMeans::Cash;
        PaymentSnapshot snap;
        std::string message;
        std::optional<OutsideAct> act;
        bool paidBack = false;
        int offTheFee = 0;      // taken off the fee, not paid: a token's worth
        bool onScreen = false;  // its payment is on the screen, not back at idle
        bool gateOpen = false;  // its payment's report is not yet claimed
        bool card = false;      // a card or Taiwan Pay amount
        bool besideCash = false;
        int owed = 0;  // what the payment owes beyond its fee with this money in
        // A completion set to run and not yet begun pays this money with the change.
        bool completionToCome = false;
    };
    // The steps of PaymentCredited: the money as the screen shows it, what it owes, and where
    // it goes: to a payment kept again after its report, to one whose change was worked out, to
    // the completion still to come, or to the payment open before its change.
    Credit CreditNow(PayMeans means, const std::string& message, std::optional<OutsideAct> act,
                     bool paidBack, int offTheFee);
    void WorkOutOwed(Credit& c);
    void KeptAgain(const Credit& c);
    void OwedToTheCompletion(Credit& c);
    void LateMoney(const Credit& c, int owedBefore);
    bool CreditedAfterSettled(Credit& c);
    bool CreditedAfterTheChange(Credit& c);
    void CreditedBeforeTheChange(Credit& c);
    // The money's message and act go with the payment's record, which is written.
    void RecordCredit(Credit& c);
    // The open payment was made for a card request alone: it goes when the request ends with
    // nothing credited.
    bool openedForCard_ = false;
    // The open payment was made by "StartPay" and nothing is credited to it yet.
    bool openedAtStart_ = false;
    // A restart found a payment still taking money, to be taken back once the devices are open.
    bool resumable_ = false;
    int64_t resumableAge_ = 0;
    std::optional<int64_t> journalWrittenMs_;
    std::vector<std::pair<std::string, std::string>> recoveredRaw_;
    std::map<std::string, AfterOff, std::less<>> recoveredOffs_;
    // Seconds since the journal's last record was written, as a restart measures them.
    int64_t TimeAwaySeconds();
    std::string recoveredId_;
    std::optional<SettledLateCoins> settledLate_;
    // A request given up while its payment still took money: what it would add to the change,
    // were it charged, is written down at the payment's report, its cash all in.
    struct GivenUp {
        std::string payCode;
        CardIntent intent;
    };
    std::vector<GivenUp> givenUpBeside_;
    struct UncertainRequest {
        PayMeans means;
        std::string request;
        std::string text;
    };
    static constexpr size_t kUncertainRequestsKept = 16;
    std::deque<UncertainRequest> uncertainRequests_;
    // A new request of means went out: none written down before it can be told settled.
    void RequestGoing(PayMeans means);
    void ChangeIfChargedAtReport(std::string_view procedure);
    // The one a stopped station's record still carries, at the next start.
    void SettleRequestGivenUp(OpenPayment& p, bool takenBack);
    // Another payment opens: the one open is left (logged when it holds money or a report).
    void LeaveOpenPayment(std::string_view procedure);
    // Cash taken after the open payment's report went out and counted in the change its
    // completion pays: the report's stored forms still waiting (the journal's copy, the copy in
    // ReSendWait, one filed in its minute, one held in memory, one filed at once with the link
    // down) carry it too.
    void StoredFormTakes(const PaymentSnapshot& now);
    // The cash report that went straight into ReSend (or was held in memory) with the link down,
    // until the next report or payment: money its completion still counts (a coin or a changer
    // deposit read after the close) goes into it before the replay sends it.
    struct FiledOffline {
        std::string name;  // its file name's pay code
        PaymentSnapshot snap;
        std::optional<std::filesystem::path> file;
        uint64_t heldId = 0;  // held in memory, the disk not taking it
    };
    std::optional<FiledOffline> filedOffline_;
    // The cash report claimed and not yet sent or filed: the wait for the link before it goes
    // runs other handlers, and money its completion still counts (the changer's last coin read
    // meanwhile) goes into what it sends and files.
    struct Claimed {
        PaymentSnapshot snap;
        std::optional<std::string> stored;
        std::optional<std::filesystem::path> waitingFile;
    };
    std::optional<Claimed> claimed_;
    void ClaimedTakes(const PaymentSnapshot& now);
    void FiledOfflineTakes(const PaymentSnapshot& now);
    // The one step each stored form takes the money by: the form of the cash report whose
    // payment is snap, when now is that payment with more taken, is brought up to it; rewrite
    // puts the new form where the copy lies (false: it could not, and the copy stays as it was),
    // then snap carries the money and the debug list says so (what: which copy).
    void CopyTakes(PaymentSnapshot& snap, const PaymentSnapshot& now, std::string_view what,
                   const std::function<bool(const std::string& after)>& rewrite);
    // A copy in ReSendWait rewritten with the new form; false (logged) when it was not.
    bool RewriteWaitingCopy(const std::filesystem::path& file, const std::string& after);
    std::unique_ptr<Timer> timerCheckPayInfo_;
    std::deque<LiveWait> live_;
    uint64_t liveSeq_ = 0;
    // A live report's send went out on the link: kept as waiting for its answer.
    void SentLive(uint64_t seq);
    // The send can still be answered: its connection is the link's connection now, still up.
    bool Answerable(const LiveWait::Sent& sent);
    bool inWatchdog_ = false;
    // The start left waiting copies of a stopped station unmoved: those older than the start
    // are still looked for.
    bool leftWaitingCopies_ = false;
    // A waiting copy that would not move, and why: said once, again only once it moved.
    std::map<std::string, std::string> moveFailSaid_;
    std::filesystem::file_time_type startedAt_{};
};

}  // namespace ps
