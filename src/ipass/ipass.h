// The iPass reader, the stored-value logs and the credit-card terminal. The reader is driven
// with framed commands on MSComm18; its replies are assembled from the port's reads and
// dispatched by their command code. It signs on once, one second after start-up; the idle poll
// and the card payment's poll run only after a good sign-on shows "正常" in Label77.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ipass/credit_card_terminal.h"
#include "ipass/ipass_card.h"
#include "ipass/ipass_frame.h"
#include "platform/clock.h"
#include "platform/event_loop.h"
#include "platform/serial_port.h"
#include "server/server_command.h"
#include "station/subsystem.h"

namespace ps {

struct PaymentSnapshot;
struct CardIntent;
struct OpenPayment;

class IPass : public Subsystem {
  public:
    using Subsystem::Subsystem;

    // Used by server link; filled by its owner.
    void cmdIPassBLUserRespone(const ServerCommand& c);
    void cmdRevIPassSuccess(const ServerCommand& c);
    void cmdGetIPassLog(const ServerCommand& c);
    // The idle iPass polling: Timer31 on.
    void EnableTimer31();

    // Start-up: the reader's frame values and poll frame (the sign-on constant comes from
    // IPassSignOn.key in the program folder), the removal of an old Auth.cod, and Timer17 when
    // the port is open (else the reader's labels are hidden).
    void PrepareIPassFrames();
    void RemoveOldAuthCode();
    void ScheduleIPassSignOn();

    // The sign-on in four exchanges; Label77 ends "正常" or "失敗n~" with the last status.
    void IPassReader_SignOn();
    // Starts the authentication program and waits up to about 2 s for Auth.cod.
    void RunIPassAuthTool();
    // The display reset, then the park name centred on line 1; nothing while the port is closed.
    void InitIPassLCD();
    // Sends a request given as hex text, framed; false when the port did not take it.
    bool SendIPass(std::string_view payloadHex);
    // The display command: attribute, column, line and the LCD text (already encoded).
    void ShowIPassLcd(std::string_view attribute, std::string_view column, std::string_view line,
                      std::string_view lcdHex);

    // The receive event of MSComm18: every whole frame read so far is checked and dispatched.
    void MSComm18_OnComm();
    // One reply, dispatched by its command code; a code nobody handles is only traced.
    void IPassReplyArrived(const IPassReply& reply);

    // The six card-panel timers.
    void Timer17_Timer();
    void Timer18_Timer();
    void Timer31_Timer();
    void Timer19_Timer();
    void Timer_ForceIPass_Timer();
    void Timer_IPass_Clear_Timer();
    void Timer_IPass_Timer();
    Timer& Timer17();  // one-shot, 1 s after start-up: the sign-on
    ~IPass() override;

    // The text of a reader status for the driver; notes in gIPassWriteError whether it was a
    // failed write to the card.
    std::string IPassStatusMessage(std::string_view code);

    // The stored-value transaction logs of both readers. A row goes to IPass.db or EM.db in the
    // program folder and to the day's e-money detail file; a row the database does not take is
    // kept as a file in IPassErr or EMErr. The three amounts are 16-bit as the readers give them.
    void AddIPassLog(std::string UserID, const std::string& LoginDate, int16_t InitBalance,
                     int16_t TranAmount, int16_t TranBalance, const std::string& CradInfo,
                     const std::string& RequestComm, std::string ResponeComm);
    void AddEMLog(const std::string& UserID, const std::string& LoginDate, int16_t InitBalance,
                  int16_t TranAmount, int16_t TranBalance, const std::string& CradInfo,
                  const std::string& RequestComm, const std::string& ResponeComm);
    // Kind 1 the iPass detail file, kind 0 the EasyCard one, any other nothing; false when the
    // line could not be written (a missing detail folder is no failure: nothing is due there).
    bool WrEMoneyDetail(uint8_t kind, const std::string& line);
    // The EasyCard reader trace of the day, each entry followed by an empty line.
    void WrEMLog(const std::string& text);
    // A lost EasyCard row, as a file of its own in EMErr.
    void WrEM(const std::string& text);

    // Blacklist query of both stored-value readers: the server's answer sets the flags, the card
    // flows wait for mBLReplied.
    int16_t mBLWaitCount = 0;
    bool mBLReplied = false;
    bool mBLBlacklisted = false;
    bool mBLCloseAutoload = false;
    // Texts of both readers' card flows, logged as CradInfo, RequestComm and ResponeComm.
    std::string mCardText;
    std::string mCardRequestText;
    std::string mCardResponseText;

    // Reader fields kept from the sign-on: data bytes 2-5 and 6-7 of the first reply, the data of
    // the second, the code of the authentication tool.
    std::string mIPassStep1Data;
    std::string mIPassStep1Tail;
    std::string mIPassStep2Data;
    std::string mIPassAuthCode;
    // The sign-on constant (16 hex digits), from the key file; empty when the site has none.
    std::string mIPassSignOnConst;
    // The poll request, framed once at start-up and sent unchanged by both polls.
    std::string mIPassPollFrame;

    // Used by the payment close; filled by its owner.
    SerialPort& MSComm18();      // the iPass reader
    Timer& Timer18();            // card poll during a payment
    Timer& Timer19();            // card-result countdown of the touch screen
    Timer& Timer_IPass_Clear();  // one-shot clearing of the reader

    // Used by the kiosk window; filled by its owner.
    // The idle iPass poll (2000 ms, off at load).
    Timer& Timer31();

    // Used by cash and core (serial devices at start-up); filled by its owner.
    Timer& Timer_ForceIPass();  // starts the iPass payment on the touch form by itself
    Timer& Timer_IPass();       // hides the card panels after a card payment
    SerialPort& MSComm_CCC();   // credit-card terminal

    // Used by the touch keypad screen; filled by its owner.
    // The credit-card terminal's sale request for an amount and a reference (not sent); the
    // request is outstanding for the payment open now. Nothing for an amount of 0 or less, and
    // nothing while another sale is out on the terminal (the driver is asked to wait).
    std::string CreditCard_Transaction(const std::string& amount, const std::string& reference);
    // The reference every sale of the station carries.
    static constexpr std::string_view kCreditReference = "0000000000";
    // A sale as the journal and the write-downs name it: its amount, its reference as the card,
    // and its request's text between STX and ETX (the frame's control bytes and check byte are
    // no text for the journal or the error log).
    static CardIntent CreditSaleIntent(int64_t amount, std::string_view reference);
    // The receive event of MSComm_CCC: every text of the terminal is acknowledged with 06 06; a
    // result is credited only as the answer to the request outstanding, to its own payment.
    void MSComm_CCC_OnComm();
    // A sale for this payment is out on the terminal: its countdown holds until it is settled.
    bool CreditSaleOutFor(const std::string& paymentId) const;
    // The sale out is given up without its result: written down as uncertain; a result that
    // still comes is reported for its payment, as a late approval is.
    void GiveUpCreditSale(const std::string& why);
    // A sale a stopped station left without its result, written down as uncertain at the start,
    // or found in its payment's record as given up before (by an earlier start too, however many
    // stops ago): a result that still comes for it is credited to its payment taken back (which
    // waits for a sale left out, as for any sale out, while the terminal may still wait for the
    // card), or reported for it as a late approval is. A payment not taken back has the change a
    // charge would leave owed written down by the start, so a late approval writes none again;
    // payment.cashReported says whether the start files its report, cash and all.
    void CreditSaleRecovered(const PaymentSnapshot& payment, const CardIntent& intent,
                             bool paymentTakenBack, bool givenUpBefore);
    // The open payment is reported with a sale of it without its result: a late approval reports
    // the card's amount without the cash that report carried. A payment taken back with that sale
    // left by a stopped station has the change the sale would leave owed, were it charged, written
    // down by the report, once, so a late approval adds none.
    void CreditSaleLeftAtReport(const OpenPayment& open);
    // A stop ends the payment taken back with what it has: that sale is given up as the
    // terminal's own time-out gives it up.
    void GiveUpRecoveredSale();
    // A result that came while the station started for the sale of the payment it takes back:
    // credited now that the payment is back on the screen.
    void CreditResultHeldAtStart();
    // How long the terminal waits for the card before it gives the sale up by itself (a minute),
    // with a margin: a sale without a result by then is settled as given up.
    static constexpr int kCreditSaleGiveUpMs = 65000;

    // The card flow: the card found by the last good poll, its record, the autoload of this
    // payment.
    std::string mIPassCardID;
    IPassCardFields mIPassCardFields;
    int mAutoloadAllowance = 0;
    int mAutoloadAmount = 0;
    // A deduct, autoload or recovery is with the reader, or a read settles one left unanswered:
    // the panel and payment countdowns hold until it is settled.
    bool CardTransactionInFlight() const;
    // After the sign-on of a start: the card of a request a stopped station left without its
    // answer is read back, so its balance says whether it was charged.
    void ReadBackRecoveredRequest();
    // How long the reader may take over a card request before it counts as unanswered.
    static constexpr int kCardReplyMs = 3000;

  private:
    // The one card request the reader owes an answer to. Only its reply is taken: a repeated,
    // late or stray reply can never book a payment twice or book another one.
    struct CardRequest {
        std::string code;     // the reply code awaited
        std::string payload;  // as sent, for the error log
        int amount = 0;       // deduct or autoload amount, fixed at the decision
        int64_t balanceBefore = 0;
        std::string paymentId;  // Lab_ID when it was sent
        std::string settles;    // a settling read: the code of the request left unanswered
        bool sent = false;
    };
    bool isMoneyCode(std::string_view code) const;
    // Lab_ID shows this payment and its report has not gone yet.
    bool paymentOpenFor(const std::string& id);
    // Whether the reply answers the request outstanding; logs and drops it otherwise.
    bool answersCardRequest(const IPassReply& reply);
    // Takes the reply when it answers the request outstanding: the reply timer stops and the
    // request, no longer outstanding, is handed back. Nothing when the reply was dropped.
    std::optional<CardRequest> takeCardReply(const IPassReply& reply);
    void cardRequestSent(CardRequest r);
    void restartCardReplyTimer();
    void Timer_CardReply_Timer();
    void settleUnanswered(const CardRequest& r);
    void settleByRead(const CardRequest& settling, const IPassReply& reply);
    // An error-log line with card, amount and request; marked also shows it on the panel.
    void markUncertain(const CardRequest& r, const std::string& why);
    void logUncertain(const CardRequest& r, const std::string& why);
    Timer& Timer_CardReply();

    void pollReply(const IPassReply& reply);
    void readReply(const IPassReply& reply);
    void goodRead(const IPassReply& reply);
    void recoveryRead(const IPassReply& reply);
    void readError(const IPassReply& reply);
    void deductReply(const IPassReply& reply);
    void autoloadReply(const IPassReply& reply);
    void recoveryReply(const IPassReply& reply);
    void autoloadRecoveryReply(const IPassReply& reply);
    bool takeLockReply(const IPassReply& reply);
    void lockReply(const IPassReply& reply);
    void closeAutoloadReply(const IPassReply& reply);
    void statusOnlyReply(const IPassReply& reply);

    void cardPresentedIdle();
    void checkBlacklistAndRead();
    void sendRead();
    void startDeduct(int amount);
    void startAutoload();
    void sendValueRequest(std::string_view code, std::string_view replyCode, int amount);
    void sendLock(std::string_view code, std::string_view reason, bool recoveryForm);
    void bookDeduct(const CardRequest& r, int64_t balanceAfter, const std::string& data,
                    bool recovery);
    void bookAutoload(const CardRequest& r, int64_t balanceAfter, const std::string& data);
    void failedValueReply(const IPassReply& reply, std::string_view recoveryCode);
    // Takes a deduct or autoload reply: a refusal ends there (failedValueReply with the code
    // that recovers a failed write); the request a good reply answers is handed back to book.
    std::optional<CardRequest> takeGoodValueReply(const IPassReply& reply,
                                                  std::string_view recoveryCode);
    void showResult(const std::string& text);  // Label11, countdown reloaded, Timer19 on
    void lcdPrompt(const std::string& text, std::string_view line, bool centred);
    std::string cardTimeHex();   // now, as the requests carry it
    std::string loginTimeHex();  // the car's entry time, the same way

    void creditCardText(const CreditCardText& t);
    void creditCardResult(const CreditCardText& t);

    // The sale request the terminal owes a result to, the payment it is for as it stood when the
    // sale was asked (its report, should the result come after the payment closed) and the
    // request as the open payment keeps it.
    struct CreditRequest;
    // An approval for a payment no longer on the screen: reported for that payment.
    void creditLate(const CreditRequest& sale, int64_t amount, const std::string& reference);
    // A newer sale than the one given up last: a result is its from now on.
    void creditSaleSupersedes();
    // A result that settles the sale without crediting it: written down with every field.
    void creditUncertain(const CreditRequest& sale, const std::string& why);
    // A result credited for a sale that was written down as uncertain: said to be settled.
    void creditSettled(const CreditRequest& sale, const std::string& how);
    void Timer_CCCSale_Timer();
    Timer& Timer_CCCSale();
    // The one sale the terminal holds, station-wide: its result names no sale, so a second one
    // out at once could be paid by the first one's result.
    std::shared_ptr<CreditRequest> ccRequest_;
    // The sale the terminal gave up by its time-out: a result that still comes for it is its.
    std::shared_ptr<CreditRequest> ccGivenUp_;
    // The sale a stopped station left, given up and followed by a newer sale.
    std::shared_ptr<CreditRequest> ccTakenBackReplaced_;
    std::optional<CreditCardText> ccHeldAtStart_;
    std::unique_ptr<Timer> timerCCCSale_;
    CreditCardFrames cccFrames_;
    // Gives up a text the terminal began and went quiet in: logged and acknowledged as it is.
    void Timer_CCCText_Timer();
    Timer& Timer_CCCText();
    std::unique_ptr<Timer> timerCCCText_;

    std::optional<CardRequest> mCardRequest;
    std::unique_ptr<Timer> timerCardReply_;
    int mIPassAmount = 0;         // the amount to pay by card, fixed at the decision
    std::string mIPassAmountFor;  // the payment it was fixed for
    // A deduct's answer is being booked: its waits run before the report claims the payment,
    // and nothing may close the payment meanwhile.
    bool bookingDeduct_ = false;

    // A timer of this subsystem, made on first use with its interval and its guarded handler.
    Timer& ownTimer(std::unique_ptr<Timer>& slot, const char* name, int ms, void (IPass::*tick)());
    void signOnReply(const IPassReply& reply);
    // The key file's constant; empty (and logged once) when there is none.
    std::string ReadSignOnConst();

    IPassFrameAssembler mscomm18Frames_;
    std::deque<std::string> mscomm18Replies_;
    int64_t lastReceiveMs_ = 0;
    bool authToolReported_ = false;
    std::unique_ptr<Timer> timer17_;
    std::unique_ptr<Timer> timerForceIPass_, timerIPass_;
    std::unique_ptr<SerialPort> mscommCCC_;
    std::unique_ptr<SerialPort> mscomm18_;
    std::unique_ptr<Timer> timer18_, timer19_, timerIPassClear_, timer31_;
};

}  // namespace ps
