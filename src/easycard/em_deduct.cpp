// The back half of an EasyCard payment: the deduct, the deduct with the reader's autoload, and the
// lock of a blacklisted card. A deduct the reader did not answer, or refused with "tap again", may
// still have taken the money: the card is read again and its balance decides, so that a card is
// never debited without the payment being booked, and never debited twice.
#include <algorithm>
#include <utility>

#include "cash/cash.h"
#include "core/conversions.h"
#include "core/outside_text.h"
#include "easycard/easycard.h"
#include "easycard/em_requests.h"
#include "ipass/card_conversions.h"
#include "ipass/ipass.h"
#include "ipass/stored_value_logs.h"
#include "reporting/reporting.h"
#include "station/station.h"
#include "ui/customer_interface.h"

namespace ps {
namespace {

constexpr int16_t kReaderTimeout = 10;
// Refusals after which the card is searched for and read again: the reader lost the card.
constexpr std::string_view kTapAgainStatus[] = {"6424", "6088"};
// Reads of the card after an unanswered deduct before it counts as not read back.
constexpr int kReadBackTries = 3;

}  // namespace

int16_t EasyCard::Log16(double v) {
    return static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0));
}

void EasyCard::DeductEMCard() {
    Deduct(false);
}

void EasyCard::DeductEMCardAutoload() {
    Deduct(true);
}

void EasyCard::Deduct(bool autoload) {
    Station& s = station();
    State& st = s.state();
    Screen& sc = s.screen();
    IPass& card = s.ipass();
    const int32_t amount = AskWhatIsOwed("DeductEMCard");
    if (amount <= 0) return;
    const std::string time = DateToUnixDateTimeShift(st.gEMTxnTime);
    // The autoload deduct is checked under the read's name, as the reader's own flow has it.
    if (!autoload) st.gEMCmdName = "PPR_EDCADeduct";
    const std::string op = st.gEMCmdName;
    const std::string apdu = "8001020040" + std::string("0100") + AsciiHex("0000000001") +
                             AsciiHex("01") + AsciiHex(st.gEMTxnTime.format("yyyyMMddHHmmss")) +
                             AsciiHex(st.gEMSerial.substr(0, 6)) + AsciiHex("0001") + time +
                             AmountLE3(amount) + (autoload ? "01" : "00") + "20" + "00" +
                             std::string(30, '0') + "00" + "7A";
    const std::string block = EMBlockText(apdu);
    sc["Text10"].setCaption(block);
    if (!autoload) card.WrEMLog("DeductEMCard Request\r\n" + block);
    card.mCardRequestText = apdu;

    // What the card held: a reply lost on the line is settled by the card's balance.
    const int32_t before = static_cast<int32_t>(Val(sc["frm_Touch.Label9"].caption()));
    unsettled_ = {true,
                  before,
                  amount,
                  st.gCardAutoLoadValue,
                  autoload,
                  st.gEMCardNo,
                  sc["Lab_ID"].caption()};
    // On disk before it goes: a station stopped before the answer writes it down as uncertain.
    CardIntent intent{PayMeans::EasyCard,
                      autoload ? "autoload deduct" : "deduct",
                      amount,
                      st.gEMCardNo,
                      before,
                      apdu};
    intent.entry = LogTimeText(st.gLogInDate);
    intent.logRequest = card.mCardRequestText;
    intent.record = card.mCardText;
    s.reporting().CardRequestGoing(intent);
    sc["Text3"].setCaption(SendComZM(block, kReaderTimeout));
    const std::string reply = sc["Text3"].caption();
    card.mCardResponseText = reply.size() > 6 ? reply.substr(6, reply.size() > 200 ? 248 : 80) : "";
    st.gEMCmdName = op;
    const std::string result = ChkRet(reply);

    if (result == "Success") {
        unsettled_ = {};
        s.reporting().RequestSettled(PayMeans::EasyCard, apdu, "DeductEMCard",
                                     "the reader's reply came: deducted, booked");
        BookDeduct(HexLE3ToLong(card.mCardResponseText.substr(194, 6)));
        return;
    }
    if (reply.empty()) {
        SettleUnansweredDeduct(result);
        return;
    }
    const std::string status = EMStatusWord(reply);
    const bool tapAgain = std::find(std::begin(kTapAgainStatus), std::end(kTapAgainStatus),
                                    status) != std::end(kTapAgainStatus);
    if (tapAgain && mEMRetryCount < 3) {
        // The card is searched for and read again; its balance then tells whether anything was
        // taken before another deduct may go.
        ++mEMRetryCount;
        sc["frm_Touch.Label11"].setCaption(result);
        Timer_SearchEM().setEnabled(true);
        return;
    }
    if (tapAgain) {
        // No search left: the card read back here is the last word on what was taken.
        SettleUnansweredDeduct(result);
        return;
    }
    unsettled_ = {};
    Refuse(result, result);
}

int EasyCard::AskWhatIsOwed(const std::string& handler) {
    Station& s = station();
    // Cash that came in called the card payment off: the driver pays the rest another way.
    const bool calledOff = s.state().gStopCard;
    const int asked = calledOff ? 0 : s.cash().AmountToAsk(PayMeans::EasyCard);
    if (asked > 0) {
        s.screen()["frm_Touch.Label8"].setCaption(std::to_string(asked));
        return asked;
    }
    s.WrErrLog(-1, handler,
               " card " + EscapedOutside(s.state().gEMCardNo) + " of payment " +
                   EscapedOutside(s.screen()["Lab_ID"].caption()) +
                   (calledOff ? ": the card payment was called off" : ": nothing left to pay") +
                   "; nothing charged");
    s.screen()["frm_Touch.Label11"].setCaption("拒絕交易");
    StartResultCountdown();
    return 0;
}

void EasyCard::BookDeduct(int32_t after) {
    Station& s = station();
    State& st = s.state();
    Screen& sc = s.screen();
    IPass& card = s.ipass();
    const std::string next = "000000" + NumberText(Val(st.gEMSerial) + 1);
    st.gEMSerial = next.substr(next.size() - 6);
    sc["frm_Touch.Label11"].setCaption("交易完成");
    s.ui().ShowMessage("交易完成");
    StartResultCountdown();
    sc["frm_Touch.Label10"].setCaption(std::to_string(after));
    const double amount = Val(sc["frm_Touch.Label8"].caption());
    st.gCardPayMoney = static_cast<int32_t>(amount);
    Control& due = sc["Lab_NeedPay"];
    // With cash of the payment taken first, the card's amount is added to it, and what the two
    // took beyond the fee is change.
    if (!s.cash().BookCardBesideCash(static_cast<int>(amount))) {
        const double dueBefore = Val(due.caption());
        due.setCaption(NumberText(dueBefore - amount));
        // The fee is paid when the card covered what was due; a debit of an earlier payment of
        // the same pay code that covers less adds only what it took.
        Control& paid = sc["Lab_Pay"];
        paid.setCaption(amount >= dueBefore ? sc["Lab_NeedPay2"].caption()
                                            : NumberText(Val(paid.caption()) + amount));
        if (Val(due.caption()) < 0) due.setCaption("0");
    }
    s.reporting().PaymentCredited(PayMeans::EasyCard);
    card.AddEMLog(sc["Lab_ID"].caption(), LogTimeText(st.gLogInDate),
                  Log16(Val(sc["frm_Touch.Label9"].caption())), Log16(amount),
                  Log16(Val(sc["frm_Touch.Label10"].caption())), card.mCardText,
                  card.mCardRequestText, card.mCardResponseText);
    Cash& cash = s.cash();
    if (due.caption() <= "0" && !cash.Timer9().enabled()) {
        // The card paid it all: the countdown has nothing left to end, the completion reports
        // the payment as the card's.
        cash.Timer2().setEnabled(false);
        cash.StartCompletion();
    }
}

std::optional<EasyCard::CardBalance> EasyCard::ReadCardBack() {
    Station& s = station();
    State& st = s.state();
    Screen& sc = s.screen();
    st.gEMCmdName = "PPR_EDCARead";
    st.gPPR_EDCARead_Respone_String.clear();
    const std::string apdu =
        "8001010010" + std::string("00") + AsciiHex(st.gEMSerial.substr(0, 6)) +
        DateToUnixDateTimeShift(WholeSecond(s.loop().now())) + "0000000000" + "A0";
    const std::string result = Command(apdu, "Text3", "ReadEMCard Request");
    const std::string& record = st.gPPR_EDCARead_Respone_String;
    if (result != "Success" || record.size() != 320) return std::nullopt;
    int32_t balance =
        static_cast<int32_t>(LeadingHexValue(record.substr(40, 2) + record.substr(38, 2)));
    if (balance >= 0x8000) balance -= 0x10000;
    return CardBalance{record.substr(64, 14), balance, sc["Text3"].caption().substr(6, 324)};
}

void EasyCard::LogSettlement(const UnsettledDeduct& d, const std::string& outcome,
                             const std::optional<int32_t>& after) {
    Station& s = station();
    const std::string line = "EasyCard deduct settled by the card's balance: " + outcome +
                             "; card " + d.cardNo + ", serial " + s.state().gEMSerial +
                             ", amount " + std::to_string(d.amount) + ", balance before " +
                             std::to_string(d.before) + ", after " +
                             (after ? std::to_string(*after) : "not read");
    s.ipass().WrEMLog(line);
    s.WriteDown(-1, "DeductEMCard", " " + line);
    s.AddList3Debug(" -1 DeductEMCard " + outcome);
}

bool EasyCard::Debited(const UnsettledDeduct& d, int32_t balance) {
    return balance == d.before - d.amount ||
           (d.autoload && balance == d.before + d.autoLoadValue - d.amount);
}

bool EasyCard::SettledByBalance(int32_t balance) {
    Station& s = station();
    const UnsettledDeduct d = std::exchange(unsettled_, {});
    const bool sameCard = s.state().gEMCardNo == d.cardNo;
    if (sameCard && Debited(d, balance)) {
        LogSettlement(d, "debited, the payment is booked", balance);
        s.ipass().mCardResponseText.clear();
        // What the card gave, from what it held: a later payment of the same pay code may ask
        // another amount, and only what was taken is booked.
        s.screen()["frm_Touch.Label8"].setCaption(std::to_string(d.amount));
        s.screen()["frm_Touch.Label9"].setCaption(std::to_string(d.before));
        BookDeduct(balance);
        return true;
    }
    if (sameCard && balance == d.before) {
        LogSettlement(d, "nothing taken, the deduct goes again", balance);
        s.reporting().CardRequestAnswered(PayMeans::EasyCard);
        return false;
    }
    LogSettlement(d, sameCard ? "uncertain, nothing booked" : "another card, nothing booked",
                  balance);
    s.reporting().CardRequestUncertain("DeductEMCard", "the card read back does not settle it");
    Refuse("", "");
    return true;
}

void EasyCard::SettleUnansweredDeduct(const std::string& shown) {
    Station& s = station();
    std::optional<CardBalance> back;
    for (int attempt = 0; attempt < kReadBackTries && !back; ++attempt) {
        if (attempt > 0) s.Delay(0.5);
        back = ReadCardBack();
    }
    const UnsettledDeduct d = std::exchange(unsettled_, {});
    if (back && back->cardNo == d.cardNo) {
        s.ipass().mCardText = back->record;
        s.ipass().mCardResponseText.clear();
        if (Debited(d, back->balance)) {
            LogSettlement(d, "debited without a reply, the payment is booked", back->balance);
            BookDeduct(back->balance);
            return;
        }
        LogSettlement(d,
                      back->balance == d.before ? "nothing taken, nothing booked"
                                                : "uncertain, nothing booked",
                      back->balance);
        if (back->balance != d.before)
            s.reporting().CardRequestUncertain("DeductEMCard",
                                               "the card read back does not settle it");
    } else {
        LogSettlement(d,
                      back ? "another card read back, nothing booked"
                           : "uncertain, the card was not read back, nothing booked",
                      back ? std::optional<int32_t>(back->balance) : std::nullopt);
        s.reporting().CardRequestUncertain(
            "DeductEMCard", back ? "another card was read back" : "the card was not read back");
    }
    Refuse(shown, shown);
}

void EasyCard::ReadBackRecoveredRequest() {
    Station& s = station();
    Reporting& reporting = s.reporting();
    const CardIntent* c = reporting.RecoveredCardIntent();
    if (!c || c->means != PayMeans::EasyCard) return;
    if (!MSComm_EM().isOpen())
        return reporting.RecoveredCardUnread("the EasyCard reader is not open");
    if (s.screen()["Label81"].caption() != "正常")
        return reporting.RecoveredCardUnread("the EasyCard reader did not start");
    const std::string cardNo = c->card;
    std::optional<CardBalance> back;
    for (int attempt = 0; attempt < kReadBackTries && !back; ++attempt) {
        if (attempt > 0) s.Delay(0.5);
        back = ReadCardBack();
    }
    if (!back) return reporting.RecoveredCardUnread("no card was read on the EasyCard reader");
    if (back->cardNo != cardNo)
        return reporting.RecoveredCardUnread("another card lies on the EasyCard reader: " +
                                             back->cardNo);
    // What an autoload deduct adds before it takes: the card's own autoload value.
    const int32_t autoLoaded = HexLE3ToLong(back->record.substr(4, 6));
    s.ipass().WrEMLog("EasyCard deduct left by a stopped station, card read back: card " + cardNo +
                      ", balance " + std::to_string(back->balance));
    // Taken before the read-back settles the request and the payment leaves the journal.
    const CardIntent intent = *c;
    const OpenPayment* open = reporting.RecoveredChange();
    const std::string paymentId = open ? open->snap.id : std::string();
    if (!reporting.RecoveredCardRead(back->balance, autoLoaded)) return;
    // The debit found is the card's transaction as a live deduct books it: its row goes into
    // the card's transaction database too.
    IPass& card = s.ipass();
    // The row as the live deduct writes it, from what the journal kept when the request went
    // out; its answer is unknown, as when a live deduct's answer is lost.
    card.AddEMLog(paymentId,
                  intent.entry.empty() ? LogTimeText(s.state().gLogInDate) : intent.entry,
                  Log16(intent.balanceBefore), Log16(intent.amount), Log16(back->balance),
                  intent.record.empty() ? back->record : intent.record,
                  intent.logRequest.empty() ? intent.request : intent.logRequest, "");
}

void EasyCard::LockEMCard(const std::string& cardNo) {
    Station& s = station();
    State& st = s.state();
    Screen& sc = s.screen();
    IPass& card = s.ipass();
    const std::string apdu = "804101000E" + std::string("2200") + cardNo +
                             DateToUnixDateTimeShift(st.gEMTxnTime) + "0128";
    // The blacklist entry goes only into the log row, never to the reader.
    card.mCardRequestText =
        apdu + (st.gEMBlackListID.size() == 40 ? st.gEMBlackListID : st.gEMBlackListName);
    const std::string result = Command(apdu, "Text3", std::string());
    if (result != "Success") return;
    const std::string reply = sc["Text3"].caption();
    card.mCardResponseText = reply.size() > 6 ? reply.substr(6, 80) : std::string();
    card.AddEMLog(sc["Lab_ID"].caption(), LogTimeText(st.gLogInDate),
                  Log16(Val(sc["frm_Touch.Label9"].caption())),
                  Log16(Val(sc["frm_Touch.Label8"].caption())),
                  Log16(Val(sc["frm_Touch.Label10"].caption())), card.mCardText,
                  card.mCardRequestText, card.mCardResponseText);
    Refuse("卡片失效", "卡片失效，請重新操作。");
}

}  // namespace ps
