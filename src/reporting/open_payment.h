// The payment that is open, kept on disk in the file PayOpen of the program folder from its first
// credited money until its report and its change are settled. A station that loses power or is
// killed at any moment finds it at its next start and settles it: the report filed in ReSend
// when it never went out, the change owed reported once, an unfinished payment written down.
//
// The payment is a line in Big5 like a stored report, the fields joined by "?" and closed by "?OK".
// The file is a journal of such lines: each change of the payment (money credited, report claimed
// and filed, change asked and paid, messages waiting) appends one record, the whole line with the
// event and a checksum, made durable by one data sync before the station acts on it; the last
// whole record is the payment as it stands. A record a power cut tore, zero-filled or garbled at
// the end was never acted on and counts as not written. When the payment is settled the journal
// is emptied, so an empty or missing file means no payment is open. A file holding one bare line
// (what the station wrote before it kept a journal) is read as that line.
//
// A card or Taiwan Pay request that may take money (a deduct, an autoload, a sale, an order) is
// written down in it before it goes out and stays until its answer is booked or refused, so a
// station stopped while the request is out finds it at its next start and settles it; it never
// sends it again.
//
// An act of the payment outside the journal (a money message sent to the car park, a payout
// command written to the changer, the change not paid written to the error log) is written down
// before it happens, and its end after it; a station stopped between the two finds the act open
// at its next start and never does it again: it settles it from what it can still see (the
// error log), or writes it down as uncertain with its payment, kind and amount.
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "reporting/after_off.h"
#include "reporting/pay_info_messages.h"
#include "reporting/settled_payments.h"

namespace ps {

class ProgramFolder;

// A card or Taiwan Pay request out for the payment, its answer not yet taken.
struct CardIntent {
    PayMeans means = PayMeans::IPass;
    std::string kind;           // the request: the reader's command code, "deduct", "sale", "order"
    int amount = 0;             // what it may take
    std::string card;           // the card number, or the scanned code of a Taiwan Pay order
    int64_t balanceBefore = 0;  // the card's balance before it, where the reader gave one
    std::string request;        // as sent
    // What the card's transaction row needs should a restart read the card back, as the live
    // row has it: the car's entry time, the request as the row keeps it, the card's record
    // before the request.
    std::string entry = {};
    std::string logRequest = {};
    std::string record = {};
    // Left out by a stopped station whose payment's report, cash and all, reached the car park
    // without it (filed before the stop, or by the start that found it): a debit the card read
    // back shows is reported with the card's amount alone.
    bool cashReported = false;
};

// An act outside the journal, on disk before it happens and open until its end is written.
struct OutsideAct {
    enum class Kind {
        MoneyMessage = 1,   // a message of money taken (a note's), text: the message
        ChangeMessage = 2,  // the report of the change paid, text: the message
        Payout = 3,         // a payout command to the device that pays the change
        Shortfall = 4,      // the change not paid, text: the day, the source and the description
        // A payout command its device did not confirm in its wait, written down as uncertain:
        // text: the day of the error log its line goes in, the line's source and the command.
        UncertainPayout = 5,
    };
    Kind kind = Kind::MoneyMessage;
    int amount = 0;
    std::string text;
    bool operator==(const OutsideAct&) const = default;
};

struct OpenPayment {
    // How far its report has come: not yet claimed; claimed, its waiting copy being written under
    // waitingName; filed (sent live, in ReSendWait or in ReSend); sent live and waiting for the
    // car park's acknowledgement with no copy in ReSendWait: this record is the copy, its stored
    // form filed under waitingName should the wait end unanswered.
    enum class Report { None = 0, Claiming = 1, Filed = 2, Waiting = 3 };

    PaymentSnapshot snap;  // the payment as its report would give it
    PayMeans means = PayMeans::Cash;
    Report report = Report::None;
    std::string waitingName;
    int changeOwed = 0;    // money paid beyond the fee: what the driver is owed
    int changeAsked = -1;  // what the hoppers were asked; -1 while the completion has not run
    int changePaid = -1;   // what they paid; -1 while not known
    // What the payout's commands asked and no device confirmed: written down as uncertain,
    // neither paid nor short (taken off changeAsked).
    int changeUncertain = 0;
    bool shortRecorded = false;  // the error log has the change that was not paid
    bool changeSettled = false;  // the change is reported, or is no business of the hoppers
    bool recovered = false;      // a restart settled the report; the change report is left
    // Money the coin changer took after the change was worked out, owed back to the driver and
    // not yet handed to it: the changer pays it back once the payment's own payout has ended,
    // and a restart that finds it writes it down as change not paid.
    int lateOwed = 0;
    // The money messages (notes', a Taiwan Pay result) made and not yet sent or written down, in
    // the order they were made: a send waits for the link first, and a note credited in that wait
    // adds its own; a restart sends each in its place.
    std::vector<std::string> pendingMessages;
    std::optional<CardIntent> inFlight;
    // The requests given up beside the payment's cash (written down as uncertain), a sale a
    // restart took back with its payment among them: what each would add to the change, were it
    // charged, is written down at the payment's report, its cash all in. Kept until then (means,
    // kind and amount), so a station stopped before the report, however often, writes them down
    // at its next start.
    std::vector<CardIntent> givenUp;
    std::optional<OutsideAct> act;  // an act under way: written down, its end not yet
    // Which payment of this station it is (reporting/settled_payments.h); 0 in a line written
    // before payments were numbered.
    uint64_t number = 0;

    bool paidInFull() const { return !snap.owes; }
    // Change handed to a device is settled only by its end, even where the payment owed none
    // of its own: money the changer pays back after the report is such change.
    bool settled() const {
        const bool changeDone = changeSettled || (changeOwed <= 0 && changeAsked <= 0);
        return report == Report::Filed && changeDone && lateOwed <= 0 && pendingMessages.empty() &&
               !inFlight && !act;
    }
};

// Every line of an open payment begins with this name (so did the file's one bare line before
// the station kept a journal).
inline constexpr std::string_view kOpenPaymentName = "PayOpen";
std::string OpenPaymentLine(const OpenPayment& p);
// The request in flight as the error log gives it: every field, for the operator.
std::string CardIntentText(const OpenPayment& p);
// The change requests left without their answers would owe, were they all charged ("the Taiwan
// Pay order and the credit card sale were charged"): the cash that came beside them and the
// requests together passed the fee by `beyond`.
std::string ChangeIfChargedText(const OpenPayment& p, const std::vector<CardIntent>& charged,
                                int beyond);
// The act under way as the error log gives it when its end is not known: kind, payment, amount.
std::string OutsideActText(const OpenPayment& p);
// What a Shortfall act's text holds: the day of the error log its line goes in (yyMMdd), what was
// asked and paid, the line's source and the payment.
struct ShortfallActParts {
    std::string day;
    int asked = 0;
    int paid = 0;
    std::string where;
    std::string id;
};
std::string ShortfallActText(const ShortfallActParts& s);
// Nullopt for an act of another kind, or one whose text is not a shortfall's.
std::optional<ShortfallActParts> ParseShortfallAct(const OutsideAct& act);
// What an UncertainPayout act's text holds: the day of the error log its line goes in (yyMMdd),
// the line's source and the command as a Payout act's text gives it.
struct UncertainPayoutParts {
    std::string day;
    std::string where;
    std::string command;
};
std::string UncertainPayoutActText(const UncertainPayoutParts& u);
// Nullopt for an act of another kind, or one whose text is not an uncertain payout's.
std::optional<UncertainPayoutParts> ParseUncertainPayoutAct(const OutsideAct& act);
// The line of a payout written down as uncertain (the act under way is the payout, or its
// UncertainPayout), under this number when the live station writes it.
inline constexpr int kUncertainPayoutLogNumber = -10;
std::string UncertainPayoutDescription(const OpenPayment& p);
// The change report tells what surely went out: over a payout that may have gone out, no amount
// where nothing surely went (its 0 might be false).
inline bool ChangeReportTells(int paid, int uncertain) {
    return paid > 0 || uncertain <= 0;
}
// Nullopt for a line that is not an open payment as this station writes it.
std::optional<OpenPayment> ParseOpenPaymentLine(std::string_view line);

class OpenPaymentFile {
  public:
    // in: the program folder it writes in, told of a link it moves aside.
    explicit OpenPaymentFile(std::filesystem::path home, const ProgramFolder* in = nullptr);
    ~OpenPaymentFile();
    OpenPaymentFile(const OpenPaymentFile&) = delete;
    OpenPaymentFile& operator=(const OpenPaymentFile&) = delete;

    const std::filesystem::path& file() const { return file_; }
    // Appends the payment as it now stands; true once it is on the disk. The end of an act may
    // go unsynced (durable): the next record's sync carries it, and a power cut that loses it
    // leaves the act open, which a restart settles without doing it again.
    bool write(const OpenPayment& p, bool durable = true);
    // The line of the last whole record; nullopt when no payment is open. A journal damaged
    // before its end (a record a whole one still follows) gives the payment as its whole records
    // hold it, and damaged() is then true; damage() gives every record's line and where the damage
    // lies, for the log. A file with no journal record at all is unreadable(): read gives the
    // damage text, and the file is for the operator only.
    std::optional<std::string> read() const;
    bool damaged() const { return damaged_; }
    // When the last whole record the last read found was written, on the clock that runs from
    // the machine's start; nullopt for a record written before records were stamped.
    const std::optional<BootTime>& lastStamp() const { return lastStamp_; }
    // The clock each record is stamped with; none (a tool, a test) writes records unstamped.
    void stampWith(std::function<BootTime()> clock) { clock_ = std::move(clock); }
    // How long ago the acceptors of the payment of this code were told off, while coins they had
    // on their way may still come (nullopt: none may). A payment settled in that time keeps its
    // code and the off's time in PaySettled, so a start in that time owes those coins back under
    // its code as the live station would.
    void lateCoinsWith(std::function<std::optional<int64_t>(const std::string&)> offAgoMs) {
        lateCoinsOffAgo_ = std::move(offAgoMs);
    }
    struct LateCoinsOf {
        std::string id;
        int64_t offAgoMs = 0;
    };
    // The last payment settled whose acceptors' coins may have been on their way, and how long ago
    // its acceptors were told off, on the clock that runs from the machine's start (nullopt: no
    // such payment, or the machine started again since).
    std::optional<LateCoinsOf> lateCoinsOfSettled() const;
    bool unreadable() const { return unreadable_; }
    const std::string& damage() const { return damage_; }
    // Cuts the damage the last read found before anything is written after it: the file as it was
    // is kept aside first under the free name of PayOpen.bad, PayOpen.bad.2, ... beside it, and the
    // journal then holds its whole records only. Nullopt when the journal could not be rewritten.
    std::optional<std::filesystem::path> cutDamage();
    // The payment is settled: the journal is emptied, then the payment's number kept as the last
    // settled (a kill between the two finds no payment in the journal).
    bool remove();
    // The number the next payment opened carries, and the numbers settled.
    uint64_t newNumber() { return numbers_.next(); }
    const SettledPayments& settledPayments() const { return numbers_; }
    // The last read found a payment the station settled before: never resumed nor reported again.
    bool heldSettled() const { return last_ && numbers_.before(*last_); }
    // Such a journal goes aside for the operator as a file the start cannot use does, its bytes
    // never handled again: they were, with its payment.
    bool setSettledAside() {
        rawRead_.clear();
        return setAside(badName());
    }
    // Why the last write, append or emptying that failed did: its errno, taken where it failed.
    int error() const { return error_; }
    // Moves the file aside for the operator (a damaged journal, a line that does not parse), under
    // the free name of `to`, `to`.2, ...; aside() gives the name it went to.
    bool setAside(const std::filesystem::path& to);
    const std::filesystem::path& aside() const { return aside_; }
    // Every write first checks that the journal open is still the file named PayOpen, a regular
    // file of that one name: one that lost it (deleted, a link of either kind or another file in
    // its place, at any moment of a payment) would keep the payment where no restart finds it.
    // What the journal holds is then written anew under the name in one replacement, never
    // through a link, what was there is moved aside (PayOpen.bad, ...), and `say` is told what
    // was found, once for each loss, for the log.
    void onLostName(std::function<void(const std::string&)> say) { sayLost_ = std::move(say); }
    // The same check with nothing to write, for a journal that holds a payment: a name lost in a
    // quiet spell of it (no coin, no report, up to a kill) is mended before a restart must find
    // it, and the fresh file is held from then on. False when the journal could not be opened.
    // The file that lost its name stays open until its replacement is on the disk under the name:
    // one that cannot be written (the disk refuses it) leaves the journal down, its records still
    // in hand for the next try. What stands in the name's place is kept aside, whatever it is (a
    // folder too), up to kKeptAside files named PayOpen.bad...; past that, what holds nothing of
    // its own is removed instead (a link of either kind, whose file keeps its bytes under its
    // other name; a fifo or a device; an empty folder), and a file of one name or a folder
    // holding anything is still kept aside: nothing that may be a record is ever lost.
    bool keepItsName();
    static constexpr int kKeptAside = 10;
    // From the moment a journal holding a payment is found to have lost its name until that
    // payment is settled (remove), each record of the payment is handed to `keep` too, whether or
    // not the disk takes it: the error log holds it for a start that finds no journal. The payment
    // as the journal held it goes first, before anything is written anew. `settled` hears that
    // the payment is settled, before the journal is emptied. keepRecordsElsewhere: a start found
    // such records not yet settled, and keeps giving them.
    void onRecordKept(std::function<void(const std::string&)> keep, std::function<void()> settled) {
        keep_ = std::move(keep);
        settled_ = std::move(settled);
    }
    void keepRecordsElsewhere() { mirror_ = true; }
    bool keepsRecordsElsewhere() const { return mirror_; }

    // The bytes a coin line handed over that wait out its quiet gap before they are handled as a
    // report: on disk before the gap, with the line they came from, so a station stopped in the
    // gap finds them at its next start. Every record of the payment written while they wait
    // carries them again inside it; once handled (rawTaken) the next record leaves them out, and
    // rawSettled writes that they were handled when no record of the payment followed. The last
    // `waiting` bytes of the line are not in the read (the system handed them over after it, and
    // they are on disk since): they wait on in their own gap, carried as before.
    // A read handled report by report: before each report is credited, rawInHand gives what of
    // the read is still to be credited after it, so the credit's record carries only that (in the
    // one record: a torn write keeps both or neither) and a station stopped between two reports
    // of one read credits the rest, and only the rest.
    bool writeRaw(const std::string& line, std::string_view bytes);
    // The line holds these bytes, on disk only with the next record of the payment, in its one
    // write.
    void rawWithNextRecord(const std::string& line, std::string_view bytes);
    void rawTaken(const std::string& line, size_t readSize = 0, size_t waiting = 0);
    void rawInHand(const std::string& line, const std::string& bytes);
    bool rawSettled(const std::string& line);
    // What the last read found: the bytes of each line read and never handled, in order.
    const std::vector<std::pair<std::string, std::string>>& rawLeft() const { return rawRead_; }
    // Bytes a restart hands to the live path again: carried by every record until handled, with
    // the offs the last read found among them.
    void keepRaw(const std::vector<std::pair<std::string, std::string>>& raw) {
        raw_ = raw;
        off_ = offsRead_;
    }
    // The acceptor of line is about to be told off (on) while a payment is open: on disk first, so
    // a start knows the line's bytes read after the off as late coins of that payment, and those
    // after the next on as its money again. False when the journal did not take it.
    bool acceptorOff(const std::string& line);
    bool acceptorOn(const std::string& line);
    // The offs the last read found, each where it stands among its line's bytes (rawLeft).
    const std::map<std::string, AfterOff, std::less<>>& offsFound() const { return offsRead_; }
    // A read of line refused while the journal holds it: where the journal stands (its length and
    // the checksum of its last bytes, "1234.89abcdef"), and what the journal would have left of the
    // line once the read is marked handled (the rest of the read still to credit, then the bytes
    // that came since). Nullopt when the journal holds no read of the line in hand. The refusal's
    // own record keeps both: a start that finds the journal as it stood then, or grown by bytes
    // read alone, knows the mark never came.
    struct ReadInHand {
        std::string place;
        std::string left;
        // Nothing else waits in the journal: the read's mark empties it, in one step.
        bool alone = false;
    };
    std::optional<ReadInHand> readInHand(const std::string& line);
    bool holdsReadInHand(const std::string& line) const {
        return std::any_of(hand_.begin(), hand_.end(),
                           [&](const auto& e) { return e.first == line; });
    }
    // What a start is left with of line when a read refused at place was never marked: left, then
    // the line's bytes read since. Nullopt when the journal the last read found moved on from
    // place (a record of the payment, the mark, or another journal): its own word on the line
    // stands.
    std::optional<std::string> leftAfterRefusal(const std::string& line, std::string_view place,
                                                const std::string& left) const;
    // The start's mark that what a stopped station refused of line is handled: the journal keeps
    // only left of it.
    bool rawRefused(const std::string& line, const std::string& left);

  private:
    bool open();
    // The check above: false when the journal lost its name and could not be written anew (the
    // file that lost it still held, error() says why).
    bool keepName();
    // What stands in the name's place, found at lstat `named`, goes: kept aside, or past the
    // bound removed where that loses nothing. Empty, or what became of it for the log.
    std::string clearName(const struct stat& named, const std::string& found);
    // Says what the check found, once while the same holds.
    void sayLost(const std::string& what);
    // A record of the payment to the error log as well, while the name is in doubt.
    void keepRecord(const OpenPayment& p);
    std::function<void(const std::string&)> sayLost_;
    std::string lostSaid_;
    std::function<void(const std::string&)> keep_;
    std::function<void()> settled_;
    bool mirror_ = false;
    std::string mirrored_;  // the line last handed to keep_
    // The file the journal holds open, as its open found it: the name's lstat is held against it.
    dev_t dev_ = 0;
    ino_t ino_ = 0;
    std::filesystem::path badName() const;
    void close();
    // Takes errno as the failure's cause; false.
    bool failed();
    int error_ = 0;

    std::filesystem::path home_;
    const ProgramFolder* in_ = nullptr;
    std::filesystem::path file_;
    int fd_ = -1;
    uint64_t end_ = 0;  // where the next record goes
    // Every byte written through fd_ is on the disk, but for the unsynced records at its end,
    // which tail_ holds.
    bool synced_ = false;
    std::string tail_;
    // What the last read found: where the whole records end, a line of the earlier file form.
    mutable bool scanned_ = false;
    mutable uint64_t validEnd_ = 0;
    mutable bool bareLine_ = false;
    mutable bool damaged_ = false;
    mutable bool unreadable_ = false;
    mutable std::string damage_;
    mutable std::string kept_;  // the whole records of a damaged journal, as the cut leaves it
    std::filesystem::path aside_;
    mutable std::optional<OpenPayment> last_;  // the payment as the last record holds it
    // Raw bytes waiting to be handled, and lines whose bytes were handled while their records
    // are still the journal's last word on them.
    std::vector<std::pair<std::string, std::string>> raw_;
    // The bytes raw_ holds for line, made empty where it holds none.
    std::string& rawOf(const std::string& line);
    // The rest of a read being handled, once told (before it is, the read counts as handled).
    std::vector<std::pair<std::string, std::optional<std::string>>> hand_;
    std::vector<std::string> taken_;
    mutable std::vector<std::pair<std::string, std::string>> rawRead_;
    // The offs told among the bytes raw_ and hand_ hold, and those the last read found.
    std::map<std::string, AfterOff, std::less<>> off_;
    mutable std::map<std::string, AfterOff, std::less<>> offsRead_;
    // The bytes of line the journal carries as waiting, the rest of a read in hand first.
    size_t waitingOf(const std::string& line) const;
    // The off of line as it stands once a read of it is handled (empty: none told).
    std::string offRecord(const std::string& line);
    // The whole records the last read found, as they stand in the file: a refusal's record is
    // held against them.
    mutable std::string found_;
    std::string rawRecords() const;
    std::string rawRides() const;
    std::string stamp() const;
    std::function<BootTime()> clock_;
    std::function<std::optional<int64_t>(const std::string&)> lateCoinsOffAgo_;
    std::string lateCoinsWords() const;
    mutable std::optional<BootTime> lastStamp_;
    SettledPayments numbers_;
    bool appendRecords(const std::string& records);
};

}  // namespace ps
