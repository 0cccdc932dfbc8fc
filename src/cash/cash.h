// Cash handling: the coin acceptors and their credit, the acceptance commands, the payment
// countdown and hardware test, the end of a cash payment with its change, the change hoppers,
// the counting hoppers and their counters, the note channel mask, and the server's fee reply
// and remote payout as far as they open a payment or pay coins out.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "cash/acceptance_order.h"
#include "cash/text_report.h"
#include "core/file_stamp.h"
#include "platform/clock.h"
#include "platform/event_loop.h"
#include "platform/kiosk.h"
#include "platform/serial_port.h"
#include "server/server_command.h"
#include "station/subsystem.h"

namespace ps {

struct OpenPayment;
struct OutsideAct;
enum class PayMeans;

// The error log's description of change asked of a device and not paid for the payment of id,
// and the number its line carries.
std::string ShortfallDescription(const std::string& id, int asked, int paid);
inline constexpr int kShortfallLogNumber = -9;
// Coin.dog holds one line of three counters: a file far past that is not the counters'.
inline constexpr size_t kCoinCountersLimit = 4096;

class ChangeHopper;
class Cf7000Changer;
class RefusedReads;
class CountingHopper;
class IntegratedCoinMachine;
class NoteValidator;
class NriCoinValidator;
class TextReportReader;
class TokenAcceptor;
struct CoinAcceptorKind;

// Where money owed back is written down when it is not paid back.
inline constexpr const char* kLateMoneyWhere = "PayBackLateMoney coin after the close";
// Money owed back and not paid back is written down twice, as not credited and as change not
// paid: one sum, which the first line says so that staff count it once.
inline constexpr std::string_view kOwedBackWrittenDown =
    "owed back, one sum with its shortfall line below";

// Money a payment took after its change was worked out or its acceptors were switched off: owed
// back whole, as change of its own.
struct LateMoney {
    int amount = 0;
    std::string id;          // the payment it came in
    std::string mode;        // that payment's charging mode, which names its change report
    bool journaled = false;  // the journal holds it as the payment's change
};

// The acceptance commands: the byte 02, "91" (on) or "92" (off), the byte 03.
inline const std::string kAcceptOn =
    "\x02"
    "91\x03";
inline const std::string kAcceptOff =
    "\x02"
    "92\x03";

class Cash : public Subsystem {
  public:
    explicit Cash(Station& station);
    ~Cash() override;

    void ClearCoinWarningState();

    // Acceptance on ("91") or off ("92"), each for its group of devices.
    void SendCom(const std::string& command);    // 10-dollar acceptor, coin changer, NRI validator
    void SendCom2(const std::string& command);   // 50- and 1-dollar acceptors, token acceptor
    void SendCom3(const std::string& command);   // note validator, counting hoppers
    void SendCom4(const std::string& command);   // token acceptor
    void SendCom10(const std::string& command);  // counting hoppers
    // Every fitted acceptor off and the payment takes no more money (a card payment takes over,
    // its countdown ends, a return to idle wipes it): StopTakingMoney, the one rule for that.
    void CloseCoinAndPaper(AcceptanceWalk off = AcceptanceWalk::AllOff);
    // Every fitted acceptor off while the payment stays open (the station cannot write money
    // down, a card paid the fee): a payment's "all off", through the group gates (the hardware
    // test's hold, the settings screen's refill), in the order off names (AllOff or
    // AllOffNotesLast). A stop's off is SwitchMoneyTakersOff, which no gate holds back.
    void StopTakingMoney(AcceptanceWalk off = AcceptanceWalk::AllOff);
    // Every fitted acceptor on (the hardware test, a payment taken back or taking money again):
    // the one "all on" of the station. The fee reply switches the coin side only.
    void SwitchAcceptorsOn();
    // Every device that takes money off (the coin and token acceptors, the note validator, the
    // changer, the NRI validator), each through its own command whatever the group gates say:
    // the off of a stop, from its start to the program's end.
    void SwitchMoneyTakersOff();
    // A device that takes money may be on: its last command, as each one's record holds it, was
    // "on" (the hardware test's included), or the note validator has been told nothing since the
    // start (NoteValidatorUntold).
    bool MoneyTakerOn();
    bool NoteValidatorUntold();
    // It can write money down again: a payment still taking money has its acceptors on again.
    void TakeMoneyAgain();
    // A payment is open and still taking money: what its acceptors are on for.
    bool WantsMoneyTaken();
    // A device that takes money may be on now: a payment takes money (or the hardware test runs)
    // and its money can be written down. Whatever asks a device for its acceptance outside the
    // group commands (a line back, the note validator's enquiry) gets "on" only then.
    bool AcceptorsWantedOn();
    // The serial lines are looked at (whether anything waits unread) while a look can change
    // what is credited or paid: from the start, and from each "on" to an acceptor or the
    // counting hoppers, until a while after the last of them went off, the payment left the
    // screen and the last payout or payback ended. An idle station's lines are not looked at.
    void KeepSerialLooks();
    // The line of a cash device was lost and is back: that device alone is told what the station
    // now wants of it (its own acceptance command, the integrated coin machine its start).
    void TellDeviceItsCommand(const SerialPort& line);
    void StartCheckCoinHD();
    void SendCF7000CR();

    // The note channels switched on by the settings, as the byte the note-acceptance command
    // carries: 1, 2, 4, 8 and 16 for the 100, 200, 500, 1000 and 2000 dollar channels.
    uint8_t BillChannelMask();
    // The same narrowed to the notes that an amount due can take without more than 100 change.
    uint8_t BillChannelMaskForAmount(int16_t due);
    uint8_t billChannelMask() const { return mBillChannelMask; }

    // The server's fee reply: opens a payment from the split fields f(0) = "StartPay" to f(10).
    // The second host's reads fields 1 to 9 only and leaves a few things of the station as
    // they are (the iPass poll stop, the Taiwan Pay amount, the web page, the fee item).
    void StartPay(const std::vector<std::string>& f, bool fromCentralServer = true);
    // The server's remote payout: f(1) amount, f(2) and f(3) references, f(4) station number.
    // The central server's payout clears the hopper plan whichever station it names; the
    // second host's only when it names this one.
    void RemotePayCoin(const std::vector<std::string>& f, bool fromCentralServer = true);
    // The same two as branches of the server dispatcher.
    void cmdStartPay(const ServerCommand& c);
    // The end of the start-up: the payment a stopped station left taking money is taken back
    // (or ended as its countdown's end ends it), the coin bytes it had read and not handled are
    // handled, and a "StartPay" that came during the start-up is served.
    void StationReady();
    // The coin and token acceptors, the changer and the NRI validator a stopped station may have
    // left on are switched off, unless a payment is to be taken back.
    // leftOn: the stopped station left a payment taking money, its acceptors on.
    void SwitchOffLeftOn(bool leftOn = false);
    // The start-up has ended: the payment a stopped station left open is back on the screen.
    bool Ready() const { return mReady; }
    // A stop asked for (signal, settings screen, operator): the acceptors go off and the payment
    // under way is finished as its countdown's end finishes it (change, report). True when
    // nothing of it is left to do and the station may unload now; false while it is finishing:
    // the unload is asked again once it is done, or after maxSeconds.
    bool FinishPaymentBeforeStop(double maxSeconds);
    // The unload's last word on the cash before the program ends: an acceptor still on (a fee
    // that came in the unload's own wait switched the coin side on) goes off, and what is left
    // open for the next start is said in the error log.
    void SwitchOffBeforeExit();
    // A stop was asked: the payment on the screen is being finished, and takes no new card sale.
    bool StopUnderWay() const { return mStopping || mStopReady; }
    // A stop was asked, whether or not a payment had to be finished: the program ends, and no
    // device that takes money is switched on again.
    bool StopAsked() const { return mStopAsked; }
    // The payment on the screen is being closed and reported (its acceptors going off, its
    // report on its way): a card sale or a Taiwan Pay order asked now would be charged after the
    // report that ends it.
    bool ClosingUnderWay() const { return mReportsBeforeCompletion > 0; }
    void cmdRemotePayCoin(const ServerCommand& c);

    // Timer_CoinWarning on (60 s): it counts mCoinWarnHold down and then frees the warning.
    void StartTimer_CoinWarning();
    int16_t mCoinWarnHold = 0;   // minutes left in the hold of the low-tube warning
    bool mCoinWarnSent = false;  // the low-tube warning went out in this hold

    // The operator's hardware test: every acceptor on, money shown and not credited.
    void StartHardwareTest();
    // Waits until what the devices had on their way as their last "off" went out has reached
    // the station.
    void WaitForMoneyOnItsWayAfterOff();

    // Pays the planned change (gChange10, gChange5) from the hoppers; the amount paid as text,
    // empty when the hoppers were not used or not ready. journal: a payment's change (no
    // references) is kept in the open payment's journal as it goes out. payment: whose change
    // it is (empty: the payment on the screen's). What its orders left uncertain is
    // HoppersUncertain().
    std::string PayChangeByHoppers(const std::string& ref1, const std::string& ref2,
                                   bool journal = true, const std::string& payment = {});
    // What the last hopper payout's orders asked and no confirmation came for in their wait:
    // written down as uncertain, neither paid nor short.
    int HoppersUncertain() const { return mHoppersUncertain; }
    // Replaces Coin.dog with the one line of counters.
    void WrCoin(const std::string& line);
    // The three counters of the counting hoppers as Coin.dog holds them: "12?0?7".
    std::string CoinCounterLine();

    // Hopper readiness as the start-up, the fee reply and the payout show it. Which of the
    // three places asks decides a few details of the screen.
    enum class HopperCheck { StartUp, StartPay, Payout };
    // Asks hopper 1 (10 dollars) or 2 (5 dollars) for its status, waiting at most polls × 0.1 s
    // for "02". False also when another exchange with the hoppers is under way.
    bool AskHopperReady(int hopper, int polls);
    void ShowChangeReady(int hopper, HopperCheck where);
    void ShowChangeNotReady(int hopper, HopperCheck where);
    // The information page and a screen picture from the program folder.
    void Navigate(const char* page);
    void ShowPicture(const char* control, const char* file);
    // True while the hoppers are in an exchange (a check or a payout); no second one starts.
    bool hopperBusy() const { return mHopperBusy; }

    Timer& Timer2() { return *timer2_; }    // payment countdown
    Timer& Timer9() { return *timer9_; }    // completion of a payment
    Timer& Timer13() { return *timer13_; }  // integrated acceptor's power off at rest
    Timer& Timer21() { return *timer21_; }  // coin changer payout one second after completion
    Timer& Timer_CheckCoinHD() { return *timerCheckCoinHD_; }  // hardware test

    SerialPort& MSComm1();   // coin acceptor, 10 dollars
    SerialPort& MSComm5();   // coin acceptor, 50 dollars
    SerialPort& MSComm9();   // coin acceptor, 1 dollar
    SerialPort& MSComm7();   // change hopper, 10 dollars
    SerialPort& MSComm16();  // change hopper, 5 dollars
    SerialPort& MSComm10();  // counting hoppers 1 to 3
    SerialPort& MSComm11();
    SerialPort& MSComm12();
    SerialPort& MSComm8();   // note validator
    SerialPort& MSComm13();  // token acceptor
    SerialPort& MSComm14();  // integrated coin machine
    SerialPort& MSComm15();  // power line of the integrated coin machine
    SerialPort& MSComm17();  // CF7000 coin changer

    Cf7000Changer& cf7000() { return *cf7000_; }
    NriCoinValidator& nri() { return *nri_; }
    IntegratedCoinMachine& newCoin() { return *newCoin_; }
    NoteValidator& noteValidator() { return *noteValidator_; }
    TokenAcceptor& tokenAcceptor() { return *tokenAcceptor_; }
    // The refused reads of the coin and token lines, written down a line a minute at most.
    RefusedReads& refusedReads() { return *refusedReads_; }

    bool mCoinStop = false;    // cash intake closed
    DateTime mLastCoin50Time;  // second of the last 50-dollar coin reported to the server

    // Used by the kiosk window and the shut-down; filled by its owner.
    // One coin of the NRI coin validator, in whole dollars, credited to the payment.
    void NRI_Coin_Process(int16_t value);
    // The NRI validator's tube counts into Label71.
    void NRI_GetCoinCount();
    // A coin the NRI validator reported while its acceptance was off or paying out.
    void NRI_CoinAfterStop(int16_t value);
    // The NRI validator's library was opened and started: it takes its switch calls from now on.
    void NriValidatorStarted() { mNriStarted = true; }
    // A coin message of the NRI validator's library, taken by the window procedure: credited
    // through `credit` while acceptance is on, recorded as a coin after acceptance off otherwise;
    // one of the start-up waits for the payment a stopped station left to be back.
    void NriCoinPosted(const WindowMessage& msg, const std::function<void(int16_t)>& credit);
    // The exit's close of the NRI validator's library: told off first, called never after.
    void CloseNriValidator();
    // The settings fit a device that pays change (the 10-dollar change hopper, the integrated
    // coin machine, the coin changer, the NRI validator), whether or not its line opened. A site
    // with none pays no change and owes none to a device.
    bool PayoutDeviceFitted();
    // At start, where the site fits more than one payout device: which ones, and which of them
    // pays the change (said once, on the console and in the error log).
    void SayPayoutDevices();
    // Change a payout device was asked for and did not pay: the error log and, for a driver's
    // change, the message line. Returns the shortfall.
    int ChangeShortfall(std::string_view where, int asked, int paid, bool tellDriver);
    // The same for the payment of id, without the message line; returns the shortfall.
    int RecordChangeShortfallOf(const std::string& id, std::string_view where, int asked, int paid);
    // How many times that line was written down (from any source, or from where) while the
    // journal of a stopped station could not record it: since the journal went down, while it
    // had not come back.
    int ShortfallsWrittenWhileJournalDown(const std::string& id, int asked, int paid,
                                          std::string_view where = {});
    // The same line as an act of the open payment, to be on disk before it is written (nullopt:
    // nothing short). A restart finds it written down or writes it, never twice.
    std::optional<OutsideAct> ShortfallAct(std::string_view where, int asked, int paid);
    std::optional<OutsideAct> ShortfallActOf(const std::string& id, std::string_view where,
                                             int asked, int paid);
    // The hoppers' change report ("AddCoinLog?" and its mode names) of the payment id.
    std::string AddCoinLogMessage(const std::string& mode, const std::string& id, int paid);

    // A payment owns its money from its fee to its last report: what comes in between (a timer,
    // a late message, the next fee) acts on the payment it belongs to, never on whatever the
    // screen holds when it fires.
    //
    // The completion of the payment on the screen (Timer9, and the changer's payout it hands on
    // to Timer21) is under way: it still reads and writes that payment's captions.
    bool CompletionUnderWay() const;
    // The completion of the payment on the screen is set to run, or has begun and not yet worked
    // its change out: it works the change out from the captions as they are then, money credited
    // meanwhile included.
    bool CompletionToCome() const;
    // The changer pays back money owed after a payment's change: a step of that payment's
    // completion, which the next fee waits for.
    void ChangerPayingBack(bool under);
    // A card, note or Taiwan Pay request of the payment on the screen still waits for its answer
    // (the reader or terminal is on it, a note is in escrow, an order is out with the host).
    bool AnswerAwaited();
    // Ends the payment on the screen as its countdown's end does: countdown off, acceptors off
    // and the report of what was paid (the debt when money is still due). False when the
    // station is in no paying transaction and nothing was reported (the countdown then only
    // tidies the card panels).
    bool EndPaymentAsCountdownEnds();
    // What a return to idle (Timer_ReSet, Timer4, Timer22, the heartbeat's idle reset) may do
    // with the payment on the screen. Free: nothing unreported is on it, it may be wiped. Wait:
    // its completion, its close or the answer to a request is still to come; the reset waits.
    // Ended: it held money, and it was ended here as its countdown's end ends it (reported); the
    // reset comes later, once the report's message has been read. who: the caller, for the log.
    enum class IdleVerdict { Free, Wait, Ended };
    IdleVerdict SettleBeforeIdle(std::string_view who);
    // A return to idle about to wipe a payment whose acceptors are still on (its countdown ran
    // out with nothing paid and no greeting): true while the wipe must wait. The first look
    // switches the acceptors off, the payment still open, so a coin already on its way is
    // credited to it; the next return to idle then ends it as SettleBeforeIdle ends a payment
    // holding money, or wipes it once no coin report is left in its gap. False when no payment
    // is open on the screen: the return to idle wipes none.
    bool CoinsOnTheirWayBeforeWipe(std::string_view who);
    // The payment its fee opened is on the screen, its pay code in Lab_ID's tag: a return to
    // idle wipes it, its acceptors off.
    bool PaymentOpenOnScreen();
    // The payment of this pay code is still the one on the screen and its report has not gone:
    // a report claims Lab_ID's tag, and a fee opened since puts its own code there. False for an
    // empty code (no payment was open).
    bool PaymentUnreported(const std::string& payCode);
    // A return to idle holds over the payment on the screen: true while it must wait, the one
    // rule of the returns to idle (SettleBeforeIdle, then CoinsOnTheirWayBeforeWipe).
    bool PaymentHoldsScreen(std::string_view who);
    // The next fee waits while the payment on the screen is completing, closing or waiting for
    // an answer; fees held so are served in their order as soon as it is done (at the end of
    // the completion, or at the latest at the next heartbeat).
    bool StartPayMustWait();
    void ServeHeldStartPays();
    // A card, credit-card or Taiwan Pay answer is still awaited for the payment on the screen:
    // the payment is not closed (no direct report, no completion) until it has come, so cash
    // taken meanwhile and the card's amount end up in one payment and one report.
    bool CardAnswerAwaited();
    // What a card, a credit-card sale or a Taiwan Pay order is asked for now: what the payment on
    // the screen still owes in whole dollars (the iPass at its discount factor, never below 1),
    // so cash taken before is not charged again. 0 when nothing is owed: then nothing is asked.
    int AmountToAsk(PayMeans means);
    // A card, credit-card or Taiwan Pay amount is being booked on a payment that also took cash:
    // the fee stays on the screen, the amount paid takes the card's amount, and what the two took
    // beyond the fee is change. False (nothing done) when the payment holds no cash of its own:
    // the card's own booking then applies.
    bool BookCardBesideCash(int amount);
    // The card, credit card or Taiwan Pay paid the whole fee of a payment that holds no cash of
    // its own: nothing is due any more, so no acceptor is left on for a coin no payment takes.
    void CardPaidWholeFee();
    // The report that runs before the payment's completion (a coin that closes the payment, a
    // card's booking beside cash): from the report's claim until the completion starts, the
    // payment counts as completing, so a return to idle in the report's waits does not wipe the
    // captions the completion pays the change from, and the next fee waits for it.
    void ReportBeforeCompletion(const std::function<void()>& report);
    // The completion starts (Timer9): no credit holds its first tick back any more, and it
    // switches the acceptors off, pays the change and reports the payment. Each caller asks first
    // whether its money calls for it; a card's booking after its report.
    void StartCompletion();
    // A card's booking reported: with cash beside it (or a completion held for its answer) the
    // report comes before the completion that pays the change, otherwise it ends the payment.
    void ReportCardBooking(bool completionAfter, const std::function<void()>& report);

    // Money owed back to payment id after its change was worked out (or its acceptors switched
    // off): paid back by the payout device once the payment's own payout has ended, or written
    // down as change not paid when that never comes.
    void PayBackLateMoney(int amount, const std::string& id);
    // Such money waits to be paid back.
    bool PayingBackLateMoney() const;
    // The site has a device that pays money back (the coin changer or the hoppers).
    bool CanPayBack();

    // Start-up, once the link is up: the change a stopped station owed and never reported goes
    // to the server once, with what was paid (0 when nothing), and its shortfall to the error
    // log. No change is paid: the driver may be gone. A payment still taking money sends the
    // money messages it had made and not sent, and is taken back later.
    void ReportRecoveredChange();
    // The id of the transaction a coin belongs to: the open one, else the last one opened (none
    // while the hardware test runs with no payment open, nor once it has run since).
    std::string TransactionId();
    // How long ago the acceptors of the payment of this code were told off, while the coins they
    // had on their way may still come; nullopt when none may.
    std::optional<int64_t> LateCoinsOffAgoMs(const std::string& id);

  private:
    // The recovered journal went in the wait for the link: its pending messages were written
    // down with it.
    void LeftInTheWait(const std::vector<std::string>& pending);
    friend class ChangeHopper;
    friend class Cf7000Changer;
    friend class IntegratedCoinMachine;
    friend class NoteValidator;
    friend class TokenAcceptor;
    // Everything an acceptor's line handed over after its quiet gap: each report in it is
    // credited, the rest logged as line errors.
    void CoinReport(const CoinAcceptorKind& kind, const LineRead& read);
    // One report of a coin acceptor: the credit sequence for the coins it counts. lastOfRead:
    // no later report of the same read is still to be credited (only then does the credit wait
    // after its message, or close the payment).
    void CreditCoinReport(const CoinAcceptorKind& kind, const std::string& report,
                          bool lastOfRead = true, const ReportSent& sent = {});
    // place: where the coin went, "錢盒" (cash box) or "錢管" (change tube).
    void CreditCoins(const CoinAcceptorKind& kind, int value, std::string_view place = "錢盒",
                     bool lastOfRead = true);
    // One credit's payment as it stood before the credit's waits, and what the credit's record
    // found then: what closes the payment after the waits.
    struct CoinCredit {
        std::string ownerTag;
        std::string ownerId;
        uint64_t completionsBefore = 0;
        std::string id;
        bool changer = false;
        bool completionCounts = false;
        bool afterChange = false;
        int lateOwed = 0;
    };
    // The credit's steps, in the order CreditCoins runs them. True: the changer's coin is no
    // money of the payment on the screen and was owed back (or written down) instead.
    bool ChangerCoinOwedBack(const CoinAcceptorKind& kind, int value, std::string_view place,
                             const CoinCredit& credit);
    void RaiseAmountPaid(int value);
    void ShowCodeEntryAfterMoney(const CoinAcceptorKind& kind);
    void LowerAmountDue(int value);
    // The credit on disk and in the payment log; returns the coin's server message.
    std::string WriteDownCoinCredit(const CoinAcceptorKind& kind, int value, std::string_view place,
                                    CoinCredit& credit);
    void SendCoinLog(const CoinAcceptorKind& kind, const std::string& message, bool lastOfRead);
    void CloseWhenNothingDue(const CoinAcceptorKind& kind, const CoinCredit& credit,
                             bool lastOfRead);
    void CancelCardPayment();
    // sent: when the line could have sent the coin's report and which read brought it (none
    // known: a read of no known time, after the off).
    void RecordLateCoin(const CoinAcceptorKind& kind, int value, std::string_view place = "錢盒",
                        const ReportSent& sent = {});
    // A coin that is none of its payment's money (taken after acceptance was switched off, or by
    // the changer after the payment's report went out with money still due): not credited,
    // owed back whole: paid back where the site can, else written down. why: for the error log.
    // value: what the late coins' bound left of it (JudgeLateCoin).
    void OweCoinBack(const CoinAcceptorKind& kind, int value, std::string_view place,
                     std::string_view why);
    // The one rule for money an acceptor reports after it was told "off", whatever the screen
    // shows and across a restart (the start's own off opens it as any off): an acceptor told off
    // takes no coin beyond those already in its path, kLateCoinsInPath coins at most that the line
    // could have sent within kLateCoinPathMs of its first off since its last on. The station reads
    // what waits at the line just before it writes that off: a report read then was sent while
    // the acceptor was on and uses none of it; every report read after the off counts, however
    // early the line may have sent it (up to the wire's own delay before the off, the path's
    // coins). The bound counts coins: of a report of several, those past it are refused. Returns
    // the money of the report's coins within it (the rest refused as a faulty line's). why: for
    // the refused reads' first line.
    // payment: the code its refused coins are written down under, where not TransactionId().
    int JudgeLateCoin(const CoinAcceptorKind& kind, int value, const ReportSent& sent,
                      std::string_view why, std::string_view payment = {});
    // The acceptor was told off since it was last told on (its window open): what its line
    // reports now is judged by that bound, whether or not the payment still takes money.
    bool CoinAcceptorToldOff(const CoinAcceptorKind& kind) const;
    // How many of a report's coins are within that bound; those are counted.
    int LateCoinsInPath(const CoinAcceptorKind& kind, int coins, const ReportSent& sent);
    // The payment whose "off" this late coin came after, where the screen has gone back to idle
    // since (a card that paid the fee ends the payment as its acceptors go off, a return to idle
    // wipes it): that payment's until another payment switches the acceptor on. Empty for an off
    // with no payment on the screen.
    std::string PaymentOfTheOff(const CoinAcceptorKind& kind);
    // A late coin past that bound: a faulty line's, written down as money with its worth, never
    // paid out nor told to the car park; the acceptor is told "off" again and the line error said,
    // once for each off.
    // kept: the report of the same read's coins owed back (see RefusedReads::refused).
    void RefuseLateCoin(const CoinAcceptorKind& kind, int value, std::string_view why,
                        std::string_view kept = {}, const ReportSent& sent = {},
                        std::string_view payment = {});
    // sent: the report that showed it; one read before the acceptor's last on leaves it on (the
    // payment it was switched on for takes coins), its off's fault said once.
    void SayLateCoinLineFault(const CoinAcceptorKind& kind, const ReportSent& sent = {});
    // The one device that takes money on port ("MSComm1", "MSComm17", "NRI" ...) told off.
    void TellMoneyTakerOff(std::string_view port);
    // Each acceptor's "on" and "off", by its port's name: the one record of when it was told off,
    // which the late coins' bound and a stop's wait for a coin on its way count from. leftOn: the
    // acceptor was on before this off though this station never switched it on (a start's off
    // where the stopped station left a payment taking money).
    // readsBeforeOff: of a coin acceptor's line, its reader's reads() after the look just before
    // this off (0: no look; every report read after the off counts), or before this on.
    void NoteLateCoinWindow(std::string_view port, const std::string& command, bool leftOn = false,
                            uint64_t readsBeforeOff = 0);
    struct LateCoinWindow {
        bool on = false;
        std::optional<int64_t> offAtMs;  // its first "off" since its last "on"
        bool onBeforeOff = false;        // it was known to be on as that off went out
        uint64_t readsBeforeOff = 0;     // the reads of its line before that off
        int coinsPaidBack = 0;           // coins within the bound since that off
        bool faultSaid = false;
        std::string payment;  // the payment on the screen at that "off"
        // While on: the off before that "on", and the reads of its line before the on went out.
        // What those reads bring was sent while the acceptor was off: held to that off's bound.
        std::shared_ptr<LateCoinWindow> offBeforeOn;
        uint64_t readsBeforeOn = 0;
    };
    // The window a report is judged by: the off before the last on where the report was read
    // before that on, else the acceptor's own.
    LateCoinWindow& WindowOfReport(const CoinAcceptorKind& kind, const ReportSent& sent);
    // A report read before the acceptor's last on, sent while it was off.
    bool ReadBeforeOn(const CoinAcceptorKind& kind, const ReportSent& sent) const;
    // Bytes a stopped station read on a line it had found faulty (summing its refused reads), or
    // read after its payment's off of the acceptor (ReportSent::afterOff), and never handled,
    // handed over now: held to the late coins' bound as the stopped station held them, whose
    // window opens here where this start told the acceptor nothing yet. Credited whole, a stuck
    // line's last report went to the payment taken back.
    bool HandedOverFromFaultyLine(std::string_view port, const ReportSent& sent);
    // The line's acceptor is about to be told on: with nothing it read left unhandled, the line
    // came right, and what a start hands over of it from now on is the payment's.
    void LineTakesMoneyAgain(TextReportReader& line);
    // No off of this start's for the line: its late coins' bound opens now, at its first late
    // coin, and the off that the bound's fault tells it counts from there.
    void OpenLateCoinWindowIfNone(std::string_view port);
    std::map<std::string, LateCoinWindow, std::less<>> mLateCoinWindows;
    // When the serial coin acceptors were last told off after being on (nullopt: never).
    std::optional<int64_t> CoinAcceptorsOffAtMs() const;
    // A coin or two: the coins between the acceptor's gate and its counter as the off came.
    static constexpr int kLateCoinsInPath = 2;
    // A coin the acceptor took before the off may still be in its checking for some seconds (a
    // slow check of a worn coin); the count above, not the time, is what bounds a stuck line.
    static constexpr int64_t kLateCoinPathMs = 5000;
    // A coin after a restart, before any fee, with no payment on the screen (shownId blank): the
    // payment the stopped station left is the last one (its acceptors were left on), and the
    // coin its late money, written down as owed back (not paid on a guess). True when it was.
    // settled: the payment whose late coin it is (PaymentOfLateCoinAfterStart).
    bool CoinAfterRestartWrittenDown(const CoinAcceptorKind& kind, int value,
                                     std::string_view place, const std::string& shownId,
                                     const std::string& settled = {});
    // After a restart, before any fee: the payment the stopped station left in its journal, or
    // the one it settled just after its acceptors were told off where the line could have sent
    // this report within the late coins' time of that off. Its coins within the bound are its
    // own, owed back under its code, as the live station owes them. Empty: none. Every device
    // that takes money asks this one.
    std::string PaymentOfLateCoinAfterStart(const ReportSent& sent);
    // A coin with no payment open, within the late coins' bound: written down in the error log
    // with its device, billed to nobody (the payment log keeps coins credited to a payment).
    void RecordIdleCoin(const CoinAcceptorKind& kind, int value);
    // The coin's "AddInsertCoinLog?" message (its name by the payment's mode) for the payment on
    // the screen, or for the payment id.
    std::string CoinLogMessage(int value, std::string_view place = "錢盒");
    std::string CoinLogMessage(const std::string& id, int value, std::string_view place);
    void WriteCoinPaymentLog(const std::string& id, int value);

    void Timer2_Timer();
    void Timer9_Timer();
    // The completion's steps: the change worked out and handed to the payout device fitted, the
    // hoppers' payout and its report, the payment report of the payment kind.
    struct ChangeWork;
    void WorkOutChange(ChangeWork& w);
    void SplitChangeForHoppers(ChangeWork& w, int16_t change);
    void PayChangeByIntegratedCoinMachine(ChangeWork& w);
    void HandChangeToCoinChanger(ChangeWork& w);
    void PayChangeByNriValidator(ChangeWork& w);
    void PayChangeByHoppersAndReport(ChangeWork& w);
    void SendCompletionPaymentReport();
    void Timer13_Timer();
    void Timer21_Timer();
    void Timer_CheckCoinHD_Timer();
    void HardwareTestEnded();
    // A fee came during the hardware test: the test ends with no offs, the payment takes over.
    void EndHardwareTestForPayment();
    // The test's timer off and the payment screen's title and label back: every end of the test.
    void LeaveHardwareTestScreen();
    // The hoppers' change report of payment id: what they paid, written down short of what was
    // asked first; returns the shortfall. journaled: the open payment's change. uncertain: what
    // orders not confirmed in their wait asked, written down as uncertain: neither paid nor short.
    int ReportHopperChange(const std::string& id, const std::string& mode, std::string_view where,
                           int asked, int paid, bool journaled, int uncertain);
    void SendAddCoinLog(const std::string& message, int paid, bool journaled,
                        std::string_view source);
    // "AddCoinLog7000?" and its fee-mode and monthly-rent names, by Lab_Mode or by a mode given.
    std::string AddCoinLog7000Name();
    std::string AddCoinLog7000Name(const std::string& mode);
    // The hoppers' form of "AddCoinLogRemote?" for what they paid.
    void SendHopperRemoteReport(int paid, const std::string& ref1, const std::string& ref2);
    void Timer_PayBack_Timer();
    void WriteDownLateMoney(const LateMoney& late);
    void PayBackByHoppers(const LateMoney& late);
    std::deque<LateMoney> mLateMoney;
    // Late coins read by a stopped station are handled at the start: written down, not paid.
    bool mLateCoinsWrittenDown = false;
    bool mNriStarted = false;  // the NRI validator's library started (NriValidatorStarted)
    // A coin the NRI validator reported, in cents: refused when no coin has its value, credited
    // through `credit` when accepting, recorded as after acceptance off otherwise.
    void HandleNriCoin(int32_t cents, bool accepting, const std::function<void(int16_t)>& credit);
    // Coin messages of the NRI validator taken while the station started, and their credit.
    std::vector<std::pair<WindowMessage, std::function<void(int16_t)>>> mNriHeld;
    int mPayBackWaits = 0;
    std::unique_ptr<Timer> timerPayBack_;
    // Writes change that was asked and not paid to the error log; returns the shortfall.
    int RecordChangeShortfall(std::string_view where, int asked, int paid);

    // The gates of the group operations: whether a command reaches the group's devices at all.
    bool HardwareTestHoldsOff();
    bool SendComReaches(const std::string& command);
    bool SendCom3Reaches(const std::string& command);
    // Each device's own share of its group's command; a closed line is skipped.
    SerialPort& CoinLine(size_t index);  // MSComm1, MSComm5, MSComm9
    TextReportReader& CoinReader(size_t index);
    bool mLinesLeftAtExit = false;  // the exit's off: the lines are read no more
    // Reads what waits at an open coin line just before its on or off is written: returns its reads
    // then (0: the line is closed).
    uint64_t ReadCoinLineBeforeCommand(size_t index);
    // The same for any money line (a coin acceptor's or the token acceptor's).
    uint64_t ReadMoneyLineNow(TextReportReader& reader);
    // Before a fee takes the screen: what every device that takes money sent until now is read
    // and handled for the screen it was sent under (the payment open, the hardware test, idle).
    void HandleMoneyOnItsWay();
    void TellCoinAcceptor(size_t index, const std::string& command);
    // A coin or token acceptor's off (or on) of a payment goes into its journal before it goes
    // out, whichever road tells it: a start holds what the line read after it as the live
    // station does, to the late coins' bound under that payment's code.
    void KeepAcceptanceOnDisk(const std::string& line, const std::string& command);
    void TellChanger(const std::string& command);
    void TellNriValidator(const std::string& command);
    // A payment taken back with its countdown over keeps the NRI validator as the stopped station
    // left it: on.
    void TakeBackNriAcceptance();
    // The token money and hours granted are both below their caps: the token acceptor may take.
    bool TokensUnderCaps();
    void TellTokenAcceptor(const std::string& command);
    void TellNoteValidator(const std::string& command);
    // The single-byte note validator's commands begun: one begun in another's 0.2-s wait is the
    // last word.
    uint64_t mIctCommandsAsked = 0;
    void TellCountingHopper(size_t index, const std::string& command);
    // The counting hoppers count a payout of the hoppers: from the payout's "on" to its "off"
    // no other command reaches them.
    bool mHoppersCounting = false;
    int mHoppersUncertain = 0;  // HoppersUncertain()
    // A payout order that went out and was not confirmed in its wait: written down as uncertain
    // (in the payment's journal where journaled), its late confirmation awaited.
    void HopperOrderUncertain(int which, int amount, const std::string& what, bool journaled,
                              const std::string& whose);
    // The fitted acceptor groups of a walk told the command in their order, each on its own: a
    // group whose send fails leaves the next one still told.
    void WalkAcceptors(AcceptanceWalk walk, const std::string& command);
    FittedAcceptors Fitted();

    bool StartPayFieldsUsable(const std::vector<std::string>& f, bool fromCentralServer);
    // False for an "on" while the journal cannot be written (the hardware test aside).
    bool MayTakeMoney(const std::string& command);
    void ResumeOpenPayment();
    // The money messages a stopped station had made and not sent: each sent once, in order.
    void SendRecoveredMoneyMessages(const OpenPayment& open);
    // A payment on the screen still takes money; its completion, change or report is under way.
    bool PaymentTakingMoney();
    bool PaymentFinishing();
    void Timer_Stop_Timer();
    // A Taiwan Pay order or credit-card sale of the payment on the screen is given up at a stop.
    void GiveUpAnswersBeforeStop();
    std::unique_ptr<Timer> timerStop_;
    bool mStopAsked = false;
    // The start hands the lines' bytes a stopped station read to the live path.
    bool mHandingOver = false;
    bool mStopping = false;
    bool mStopReady = false;
    int64_t mStopUntilMs = 0;
    int64_t mStopEndAtMs = 0;
    bool mStopLastLook = false;  // the stop's last look switched the coin acceptors off
    // The last acceptance command the coin acceptors' lines carried was "on".
    bool mCoinAcceptorsOn = false;
    // A coin already on its way when the acceptors go off is credited first: its report's quiet
    // gap and its credit.
    static constexpr int64_t kCoinsOnTheirWayMs = 300;
    // Until when a return to idle waits for the coins on their way over the payment it wipes.
    int64_t mWipeCoinsUntilMs = 0;
    void NoteCoinAcceptance(const std::string& command);
    // The last acceptance command the token acceptor's line carried was "on".
    bool mTokenAcceptorOn = false;
    // A look at a line can change what is credited or paid now.
    bool SerialLooksWanted();
    void Timer_SerialLooks_Timer();
    std::unique_ptr<Timer> timerSerialLooks_;
    int64_t mSerialLooksWantedAtMs = 0;
    // A coin on its way as its acceptor went off (a second at most), its report's quiet gap and
    // the credit's own waits: the looks go on this long after they were last wanted.
    static constexpr int64_t kSerialLooksAfterMs = 2000;
    bool CoinReportsInTheirGap() const;
    // The lines whose reports are money: the coin acceptors' and the token acceptor's.
    std::array<TextReportReader*, 4> MoneyLines() const;
    // A "StartPay" kept to be served later: before the station is ready, or behind a completion.
    struct HeldStartPay {
        std::vector<std::string> fields;
        bool fromCentralServer = true;
    };
    // "StartPay" messages that came before the station was ready, served once it is. Not the
    // queue behind a completion (mHeldStartPays): these are all served at once, each through
    // StartPay's own checks, and none is dropped; those wait for a report, four at most.
    bool mReady = false;
    std::vector<HeldStartPay> mStartPaysBeforeReady;
    // The fee reply's steps, in the order StartPay runs them.
    bool StartPayJournalReady(const std::vector<std::string>& f);
    void ResetCardPayment(bool fromCentralServer);
    void FillPaymentLabels(const std::vector<std::string>& f, bool fromCentralServer);
    // False: the payment could not be written down and is taken off the screen again.
    bool PaymentOpenedOnDisk(const std::string& payCode, const std::string& lastPayId);
    void StartPaymentCountdown();
    void SwitchCashAcceptorsOn();
    void CheckChangeSideAtStartPay();
    void QueryIntegratedCoinAcceptor();
    void ArmDiscountCardReader();
    void OfferCardsOnTouchForm(bool fromCentralServer);
    void StartPayRecording(const std::string& payCode);

    // Sends a coin or change message when the link is up; otherwise writes it to the error log
    // so the takings can be reconciled with the server later.
    bool SendOrRecord(const std::string& message, std::string_view source);
    ChangeHopper& hopper(int n);

    std::unique_ptr<Timer> timer2_, timer9_, timer13_, timer21_, timerCheckCoinHD_;
    std::unique_ptr<TextReportReader> mscomm1_, mscomm5_, mscomm9_;
    std::unique_ptr<ChangeHopper> hopper10_, hopper5_;
    std::unique_ptr<CountingHopper> counting_[3];
    std::unique_ptr<Cf7000Changer> cf7000_;
    std::unique_ptr<NriCoinValidator> nri_;
    std::unique_ptr<IntegratedCoinMachine> newCoin_;
    std::unique_ptr<NoteValidator> noteValidator_;
    std::unique_ptr<TokenAcceptor> tokenAcceptor_;
    std::unique_ptr<RefusedReads> refusedReads_;

    uint8_t mBillChannelMask = 0;
    bool mHopperBusy = false;
    // The line of each serial coin acceptor (MSComm1, MSComm5, MSComm9).
    std::array<ReportLine, 3> mCoinLines{};
    std::string mLastPayId;  // the transaction the last fee reply opened
    // The completion's tick (Timer9) or the changer's payout after it (Timer21) is running.
    bool mCompleting = false;
    // The completion under way has worked its change out (its acceptors' waits are over): money
    // credited before this is in its change.
    bool mChangeWorkedOut = false;
    // How many completions have begun: money credited before one began is in its change, even
    // when that completion has ended by the time the credit's own waits are over.
    uint64_t mCompletionsBegun = 0;
    // The payments (their Lab_ID tags) a coin has just paid whose close is still to come: the coin
    // waits on its message, and its own close starts the completion that pays the change.
    std::multiset<std::string> mCoinClosesDue;
    bool mChangerPaying = false;
    // Closes and reports under way whose completion comes after them (ReportBeforeCompletion,
    // Closing): while one runs the payment counts as completing.
    int mReportsBeforeCompletion = 0;
    // Of those, the countdown's ends (Closing): no completion follows them, so money credited in
    // their waits is counted by no change unless its own close starts one.
    int mCountdownClosings = 0;
    // The payment on the screen is being closed (acceptors off, then its report): the waits of
    // the acceptors' commands let other events in, and no fee may open a payment in between;
    // fees held meanwhile are looked at again once it is over.
    struct Closing {
        explicit Closing(Cash& c) : cash(c) {
            ++cash.mReportsBeforeCompletion;
            ++cash.mCountdownClosings;
        }
        ~Closing() {
            --cash.mCountdownClosings;
            --cash.mReportsBeforeCompletion;
            cash.CompletionStepEnded();
        }
        Cash& cash;
    };
    // A completion is under way or set to run that works this payment's change out: money
    // credited now is in it. The countdown's end closing the payment is none.
    bool CompletionCountsMoney() const;
    // A coin closed the payment itself and its report is on its way: the completion that pays
    // its change comes right after, and nothing may take the payment off the screen before.
    bool mCompletionDue = false;
    // The end of a completion: fees held meanwhile are served right after it.
    void CompletionStepEnded();
    void HoldStartPay(const std::vector<std::string>& f, bool fromCentralServer);
    // The payment on the screen was credited money (its amount paid rose since its fee).
    bool MoneyCreditedOnScreen();
    // ... and its report has not claimed it yet: a fee now would overwrite money not reported.
    bool UnreportedMoneyOnScreen();
    // Fees held while the last payment was completing, in their order; served one at a time.
    std::vector<HeldStartPay> mHeldStartPays;
    bool mServingHeld = false;
    std::unique_ptr<Timer> timerHeldStartPay_;  // serves them once the completion's tick is over

    // What Coin.dog was last found or written to hold, and its stamp then: while the stamp is
    // the same the file is not read again.
    struct KnownFile {
        FileStamp stamp;
        std::string bytes;
    };
    std::optional<KnownFile> mCoinFile;
};

}  // namespace ps
