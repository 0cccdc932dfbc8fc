// The card side of the iPass reader: the poll reply, a card tapped while idle, the blacklist
// query, the read and the payment decision, the deduct, autoload, lock and close-autoload
// requests and their replies, and the recovery after a failed write to the card.
//
// Money is booked only on the reply to the request outstanding. A deduct or autoload the reader
// leaves unanswered is settled by reading the card again: a balance that moved by the amount is
// the answer; otherwise the transaction is written down as uncertain and the payment is not
// marked paid.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "cash/cash.h"
#include "core/conversions.h"
#include "core/outside_text.h"
#include "core/scope_exit.h"
#include "ipass/card_conversions.h"
#include "ipass/ipass.h"
#include "ipass/stored_value_logs.h"
#include "printing/printing.h"
#include "reporting/open_payment.h"
#include "reporting/pay_info_messages.h"
#include "reporting/reporting.h"
#include "server/server_link.h"
#include "station/station.h"
#include "ui/customer_interface.h"
#include "ui/customer_texts.h"
#include "ui/touch_keypad.h"

namespace ps {
namespace {

constexpr std::string_view kCardPayMode = "一卡通扣款";
constexpr std::string_view kUncertain = "錯誤：交易結果不明";
constexpr std::string_view kBadAmount = "錯誤：金額不符";
// The settling read of a request a stopped station left without its answer.
constexpr std::string_view kAfterRestart = "restart";
// Reader statuses with texts of their own on the panel.
constexpr std::string_view kNoCard = "0191";
constexpr std::string_view kManyCards = "0192";

// What the panel shows for a failed poll or read; other statuses show "錯誤：" and their text.
struct StatusText {
    std::string_view status;
    std::string_view text;
};
constexpr StatusText kPollTexts[] = {
    {"00C9", "詢卡失敗"}, {"00CA", "多卡錯誤"}, {"0192", "多卡錯誤"}, {"0191", "等待感應"}};
constexpr StatusText kReadTexts[] = {{"00C9", "詢卡失敗"}, {"00CA", "多卡錯誤"},
                                     {"0192", "多卡錯誤"}, {"01F8", "已被鎖卡"},
                                     {"01FB", "效期逾期"}, {"01FC", "票證負值"}};

template <size_t N>
std::optional<std::string_view> TextOf(const StatusText (&table)[N], std::string_view status) {
    for (const auto& row : table) {
        if (row.status == status) return row.text;
    }
    return std::nullopt;
}

// The good LEN of each card reply.
constexpr std::string_view kValueLen = "0050";
constexpr std::string_view kLockLen = "000C";
constexpr std::string_view kReadLen = "0078";
constexpr std::string_view kRecoveryReadLen = "005A";

bool Good(const IPassReply& r, std::string_view len) {
    return r.len() == len && r.status() == "0000";
}

std::string Decimal(int64_t v) {
    return std::to_string(v);
}

int16_t As16(int64_t v) {
    return static_cast<int16_t>(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX));
}

}  // namespace

bool IPass::isMoneyCode(std::string_view code) const {
    return code == "0207" || code == "020E" || code == "0208" || code == "020F";
}

bool IPass::paymentOpenFor(const std::string& id) {
    Control& labId = station().screen()["Lab_ID"];
    return !id.empty() && labId.caption() == id && !labId.tag().empty();
}

bool IPass::CardTransactionInFlight() const {
    return bookingDeduct_ ||
           (mCardRequest && (isMoneyCode(mCardRequest->code) || !mCardRequest->settles.empty()));
}

Timer& IPass::Timer_CardReply() {
    return ownTimer(timerCardReply_, "Timer_CardReply", kCardReplyMs,
                    &IPass::Timer_CardReply_Timer);
}

std::string IPass::cardTimeHex() {
    return IPassSecondsHex(DateToUnixTime(station().loop().now()).value_or(0));
}

std::string IPass::loginTimeHex() {
    return IPassSecondsHex(DateToUnixTime(station().state().gLogInDate).value_or(0));
}

void IPass::lcdPrompt(const std::string& text, std::string_view line, bool centred) {
    const std::string hex = ShowPRLcd(text);
    ShowIPassLcd("01", centred ? IPassCentreColumn(hex) : "01", line, hex);
}

void IPass::showResult(const std::string& text) {
    Station& s = station();
    s.screen()["frm_Touch.Label11"].setCaption(text);
    s.state().gShowIPassMsgCount = s.settings().gShowIPassMsgCountInit;
    Timer19().setEnabled(true);
}

void IPass::cardRequestSent(CardRequest r) {
    r.sent = true;
    mCardRequest = std::move(r);
    restartCardReplyTimer();
}

void IPass::restartCardReplyTimer() {
    Timer_CardReply().setEnabled(false);
    Timer_CardReply().setEnabled(true);
}

bool IPass::answersCardRequest(const IPassReply& reply) {
    const std::string_view code = reply.code();
    if (mCardRequest && mCardRequest->sent) {
        if (mCardRequest->code == code) return true;
        // The late answer of a request being settled is its own answer.
        if (mCardRequest->settles == code) return true;
    }
    Station& s = station();
    const std::string line = "reply " + std::string(code) +
                             " for no request outstanding, dropped: " + reply.hex.substr(0, 60);
    s.AddList3Debug(" -1 MSComm18_OnComm " + line);
    if (isMoneyCode(code)) s.WrErrLog(-1, "MSComm18_OnComm", " " + line);
    return false;
}

std::optional<IPass::CardRequest> IPass::takeCardReply(const IPassReply& reply) {
    if (!answersCardRequest(reply)) return std::nullopt;
    Timer_CardReply().setEnabled(false);
    std::optional<CardRequest> answered = std::move(mCardRequest);
    mCardRequest.reset();
    return answered;
}

void IPass::Timer_CardReply_Timer() {
    Timer_CardReply().setEnabled(false);
    if (!mCardRequest) return;
    // A request still being prepared that never went out holds nothing any longer.
    if (!mCardRequest->sent) return mCardRequest.reset();
    const CardRequest r = *mCardRequest;
    mCardRequest.reset();
    if (r.settles == kAfterRestart)
        return station().reporting().RecoveredCardUnread("the reader did not answer the read");
    if (!r.settles.empty()) return markUncertain(r, "the card could not be read again");
    if (isMoneyCode(r.code)) return settleUnanswered(r);
    station().AddList3Debug(" -1 MSComm18_OnComm no answer to " + r.code);
}

// A deduct or autoload without an answer: the card is read again to see what happened.
void IPass::settleUnanswered(const CardRequest& r) {
    Station& s = station();
    s.WrErrLog(-1, "MSComm18_OnComm",
               " no answer to " + r.code + " for card " + EscapedOutside(mIPassCardID) +
                   ", amount " + Decimal(r.amount) + ": reading the card again");
    CardRequest settling = r;
    settling.settles = r.code;
    settling.code = "0206";
    settling.payload = r.payload;
    SendIPass(IPassReadRequest(DateToUnixTime(s.loop().now()).value_or(0), mIPassCardID));
    cardRequestSent(std::move(settling));
}

void IPass::settleByRead(const CardRequest& settling, const IPassReply& reply) {
    const bool readable =
        reply.status() == "0000" && (reply.len() == kReadLen || reply.len() == kRecoveryReadLen);
    if (settling.settles == kAfterRestart) {
        Reporting& reporting = station().reporting();
        if (!readable)
            return reporting.RecoveredCardUnread("reading the card gave " +
                                                 std::string(reply.status()));
        const std::string data = std::string(reply.digits(19, kIPassCardRecordBytes * 2));
        const IPassCard card = ReadIPassCard(SplitIPassCardRecord(data));
        // Taken before the read-back settles the request and the payment leaves the journal.
        const CardIntent* left = reporting.RecoveredCardIntent();
        if (!left) return;
        const CardIntent intent = *left;
        const OpenPayment* open = reporting.RecoveredChange();
        const std::string paymentId = open ? open->snap.id : std::string();
        if (!reporting.RecoveredCardRead(card.balance)) return;
        // The debit found is the card's transaction as a live deduct books it: its row goes into
        // the card's transaction database too.
        Station& s = station();
        // The row as the live deduct writes it, from what the journal kept when the request
        // went out; its answer is the card read back, as when a live deduct's answer is lost.
        s.guard("AddIPassLog", [&] {
            AddIPassLog(paymentId,
                        intent.entry.empty() ? LogTimeText(s.state().gLogInDate) : intent.entry,
                        As16(intent.balanceBefore), As16(intent.amount), As16(card.balance),
                        intent.record.empty() ? data : intent.record,
                        intent.logRequest.empty() ? intent.request : intent.logRequest, data);
        });
        return;
    }
    if (!readable)
        return markUncertain(settling, "reading again gave " + std::string(reply.status()));
    const IPassCard card =
        ReadIPassCard(SplitIPassCardRecord(reply.digits(19, kIPassCardRecordBytes * 2)));
    const bool deduct = settling.settles == "0207" || settling.settles == "0208";
    const int64_t expected = settling.balanceBefore + (deduct ? -settling.amount : settling.amount);
    if (card.balance != expected) {
        return markUncertain(settling, "balance " + Decimal(card.balance) + " where " +
                                           Decimal(expected) + " would show it done");
    }
    const std::string data = std::string(reply.digits(19, kIPassCardRecordBytes * 2));
    station().WrErrLog(-1, "MSComm18_OnComm",
                       " " + settling.settles + " for card " + EscapedOutside(mIPassCardID) +
                           ", amount " + Decimal(settling.amount) +
                           " found done by reading the card again");
    if (deduct) return bookDeduct(settling, card.balance, data, settling.settles == "0208");
    bookAutoload(settling, card.balance, data);
}

void IPass::markUncertain(const CardRequest& r, const std::string& why) {
    logUncertain(r, why);
    showResult(std::string(kUncertain));
}

void IPass::logUncertain(const CardRequest& r, const std::string& why) {
    Station& s = station();
    const std::string code = r.settles.empty() ? r.code : r.settles;
    s.WriteDown(-1, "MSComm18_OnComm",
                " uncertain " + code + ": card " + EscapedOutside(mIPassCardID) + ", amount " +
                    Decimal(r.amount) + ", payment " + EscapedOutside(r.paymentId) + ", request " +
                    r.payload + " (" + why + "); not marked paid");
    s.AddList3Debug(" -1 MSComm18_OnComm uncertain " + code + " card " +
                    EscapedOutside(mIPassCardID));
    // Written down here with the card's own words; the request is no longer in flight.
    s.reporting().CardRequestAnswered(PayMeans::IPass);
}

void IPass::ReadBackRecoveredRequest() {
    Station& s = station();
    const CardIntent* c = s.reporting().RecoveredCardIntent();
    if (!c || c->means != PayMeans::IPass) return;
    if (!MSComm18().isOpen())
        return s.reporting().RecoveredCardUnread("the iPass reader is not open");
    if (s.screen()["Label77"].caption() != "正常")
        return s.reporting().RecoveredCardUnread("the iPass reader did not sign on");
    if (mCardRequest) return s.reporting().RecoveredCardUnread("the reader is busy");
    mIPassCardID = c->card;
    const std::string payload =
        IPassReadRequest(DateToUnixTime(s.loop().now()).value_or(0), mIPassCardID);
    SendIPass(payload);
    cardRequestSent({"0206", payload, c->amount, c->balanceBefore, std::string(),
                     std::string(kAfterRestart), false});
}

// --- Poll, idle use, blacklist query, read -------------------------------------------------

void IPass::pollReply(const IPassReply& reply) {
    Station& s = station();
    State& st = s.state();
    Screen& sc = s.screen();
    if (!Good(reply, "000A")) {
        st.gIPassStatus = std::string(reply.status());
        const auto text = TextOf(kPollTexts, st.gIPassStatus);
        sc["frm_Touch.Label11"].setCaption(text ? std::string(*text)
                                                : "錯誤：" + IPassStatusMessage(st.gIPassStatus));
        st.gShowIPassMsgCount = s.settings().gShowIPassMsgCountInit;
        if (!Timer31().enabled()) Timer19().setEnabled(true);
        return;
    }
    st.gIPassWriteError = false;
    Timer18().setEnabled(false);
    mIPassCardID = std::string(reply.digits(19, 8));
    sc["frm_Touch.Label11"].setCaption("找到卡片");
    st.gCoinTimeLeft = s.settings().gCoinTime;
    s.Delay(0.1);
    mBLWaitCount = 0;
    mBLReplied = mBLBlacklisted = mBLCloseAutoload = false;
    const bool noInput = sc["Lab_InPut"].caption().empty();
    if (Timer31().enabled() && noInput && sc["Lab_ID"].caption().empty())
        return cardPresentedIdle();
    if (Timer31().enabled() && noInput) return;
    checkBlacklistAndRead();
}

void IPass::cardPresentedIdle() {
    Station& s = station();
    Screen& sc = s.screen();
    Timer31().setEnabled(false);
    if (!sc["Lab_InPut"].caption().empty() || !sc["Lab_ID"].caption().empty()) return;
    sc["Lab_InPut"].setCaption(mIPassCardID);
    sc["Lab_ID"].setCaption(mIPassCardID);
    int16_t enter = 13, shift = 0;
    s.ui().Form_KeyDown(enter, shift);
}

void IPass::checkBlacklistAndRead() {
    Station& s = station();
    Screen& sc = s.screen();
    TcpSocket& link = s.server().Winsock1();
    // Without the server no card is charged: the panel keeps "找到卡片" until it is reset.
    if (link.state() != kSockConnected) return;
    s.server().SendServerText(link, "CheckIPassBLUser?" + mIPassCardID + "?OK");
    do {
        ++mBLWaitCount;
        s.Delay(0.5);
    } while (!mBLReplied && mBLWaitCount < 7);
    if (!mBLReplied) {
        sc["frm_Touch.Label9"].setCaption("");
        sc["frm_Touch.Label11"].setCaption("等待感應");
        sc["frm_Touch.Command4"].setEnabled(true);
        Timer18().setEnabled(true);
        return;
    }
    s.state().gIPassInitStep[4] = true;
    sendRead();
    sc["frm_Touch.Command4"].setEnabled(false);
}

void IPass::sendRead() {
    Station& s = station();
    const std::string payload =
        IPassReadRequest(DateToUnixTime(s.loop().now()).value_or(0), mIPassCardID);
    SendIPass(payload);
    cardRequestSent({"0206", payload, 0, 0, s.screen()["Lab_ID"].caption(), "", false});
}

void IPass::readReply(const IPassReply& reply) {
    const std::optional<CardRequest> taken = takeCardReply(reply);
    if (!taken) return;
    const CardRequest& r = *taken;
    if (!r.settles.empty()) return settleByRead(r, reply);
    const bool writeError = station().state().gIPassWriteError;
    if (Good(reply, kReadLen) && !writeError) return goodRead(reply);
    if (Good(reply, kRecoveryReadLen) && writeError) return recoveryRead(reply);
    readError(reply);
}

void IPass::goodRead(const IPassReply& reply) {
    Station& s = station();
    State& st = s.state();
    Screen& sc = s.screen();
    const Settings& set = s.settings();
    st.gCoinTimeLeft = set.gCoinTime;
    mCardText = std::string(reply.digits(19, kIPassCardRecordBytes * 2));
    mIPassCardFields = SplitIPassCardRecord(mCardText);
    const IPassCard card = ReadIPassCard(mIPassCardFields);
    if (card.readLogFlag != "00") {
        mCardRequestText =
            card.cardIdBlock + IntToHexLE2(0) + cardTimeHex() + set.gIPassParaStr + loginTimeHex();
        mCardResponseText =
            mCardText.substr(0, 12) + st.gIPassStep4Data + mCardText.substr(28, 120);
        s.guard("AddIPassLog", [&] {
            AddIPassLog(mIPassCardID + "-B", LogTimeText(s.loop().now()), 0, 0, 0, mCardText,
                        mCardRequestText, mCardResponseText);
        });
        s.Delay(1.5);
    }
    if (card.autoloadFlag != "01") mBLCloseAutoload = false;
    if (mBLBlacklisted) return sendLock("000A01", "91", false);
    if (mBLCloseAutoload) return sendLock("000C01", "4F", false);
    sc["frm_Touch.Command4"].setEnabled(false);
    // A card is charged only for a payment still open and not yet reported.
    if (!paymentOpenFor(sc["Lab_ID"].caption())) {
        s.WrErrLog(-1, "MSComm18_OnComm",
                   " card " + EscapedOutside(mIPassCardID) +
                       " read with no payment open; nothing charged");
        return showResult("拒絕交易");
    }
    // The card pays what is still due now: cash taken since the panel opened is not charged
    // again. Kept here: the panel's caption may be emptied by its countdown later.
    mIPassAmount = s.cash().AmountToAsk(PayMeans::IPass);
    mIPassAmountFor = sc["Lab_ID"].caption();
    if (mIPassAmount <= 0) {
        s.WrErrLog(-1, "MSComm18_OnComm",
                   " card " + EscapedOutside(mIPassCardID) +
                       " read with nothing left to pay; nothing charged");
        return showResult("拒絕交易");
    }
    sc["frm_Touch.Label8"].setCaption(Decimal(mIPassAmount));
    const auto decision = DecideIPassPayment(card, mIPassAmount, false, false, s.loop().now());
    if (decision.what == IPassDecision::Refuse) {
        showResult("拒絕交易");
        st.gCoinTimeLeft = 1;
        return;
    }
    sc["frm_Touch.Label11"].setCaption("讀取卡片");
    sc["frm_Touch.Label9"].setCaption(Decimal(card.balance));
    switch (decision.what) {
        case IPassDecision::Deduct:
            return startDeduct(mIPassAmount);
        case IPassDecision::Autoload:
            mAutoloadAllowance = decision.allowance;
            mAutoloadAmount = decision.autoloadAmount;
            return startAutoload();
        default:
            mAutoloadAllowance = decision.allowance;
            return showResult("餘額不足");
    }
}

void IPass::readError(const IPassReply& reply) {
    Station& s = station();
    State& st = s.state();
    st.gIPassStatus = std::string(reply.status());
    const auto text = TextOf(kReadTexts, st.gIPassStatus);
    showResult(text ? std::string(*text) : "錯誤：" + IPassStatusMessage(st.gIPassStatus));
    st.gCoinTimeLeft = 1;
}

// The card read after a failed write: the deduct is recovered, or a blacklisted card locked and
// an autoload closed in their recovery form.
void IPass::recoveryRead(const IPassReply& reply) {
    Station& s = station();
    mCardText = std::string(reply.digits(19, kIPassCardRecordBytes * 2));
    mIPassCardFields = SplitIPassCardRecord(mCardText);
    if (mBLBlacklisted || mBLCloseAutoload) {
        sendLock(mBLBlacklisted ? "000A01" : "000C01", mBLBlacklisted ? "91" : "4F", true);
        return;
    }
    if (s.state().gStopCard) return;
    s.Delay(0.25);
    lcdPrompt("錯誤回復請勿移動", "02", true);
    s.Delay(0.25);
    lcdPrompt("", "03", false);
    s.Delay(0.25);
    // The amount of this payment's deduct when there was one, else the panel's amount.
    if (mIPassAmountFor != s.screen()["Lab_ID"].caption()) {
        mIPassAmount = static_cast<int>(std::clamp<double>(
            std::trunc(Val(s.screen()["frm_Touch.Label8"].caption())), -1e9, 1e9));
    }
    sendValueRequest("020801", "0208", mIPassAmount);
}

// --- Deduct, autoload, lock, close autoload --------------------------------------------------

void IPass::startDeduct(int amount) {
    Station& s = station();
    s.state().gIPassDeductOK = false;
    if (s.state().gStopCard) return;
    if (!IPassAmountFits(amount)) {
        s.WrErrLog(-1, "MSComm18_OnComm",
                   " deduct of " + Decimal(amount) + " for card " + EscapedOutside(mIPassCardID) +
                       " does not fit the request; nothing charged");
        return showResult(std::string(kBadAmount));
    }
    // The panel and payment countdowns hold from here until the reader has answered.
    mCardRequest = CardRequest{"0207", "", amount, 0, s.screen()["Lab_ID"].caption(), "", false};
    restartCardReplyTimer();
    s.Delay(0.25);
    lcdPrompt("開始交易請勿移動", "02", true);
    s.Delay(0.25);
    lcdPrompt("扣款金額:" + Decimal(amount), "03", false);
    s.Delay(0.25);
    // Cash taken during the prompts lowers what the card is asked for; a payment it settled,
    // or one called off, asks the card for nothing.
    const int due = s.cash().AmountToAsk(PayMeans::IPass);
    if (s.state().gStopCard || due <= 0) {
        mCardRequest.reset();
        s.WrErrLog(-1, "MSComm18_OnComm",
                   " deduct for card " + EscapedOutside(mIPassCardID) +
                       " not sent: the payment was settled or called off meanwhile");
        return showResult("拒絕交易");
    }
    if (due < amount) {
        amount = due;
        mIPassAmount = due;
        s.screen()["frm_Touch.Label8"].setCaption(Decimal(amount));
        lcdPrompt("扣款金額:" + Decimal(amount), "03", false);
    }
    sendValueRequest("020701", "0207", amount);
}

void IPass::startAutoload() {
    Station& s = station();
    s.state().gIPassDeductOK = false;
    if (s.state().gStopCard) return;
    if (!IPassAmountFits(mAutoloadAmount)) {
        s.WrErrLog(-1, "MSComm18_OnComm",
                   " autoload of " + Decimal(mAutoloadAmount) + " for card " +
                       EscapedOutside(mIPassCardID) + " does not fit the request; nothing loaded");
        return showResult("餘額不足");
    }
    mCardRequest =
        CardRequest{"020E", "", mAutoloadAmount, 0, s.screen()["Lab_ID"].caption(), "", false};
    restartCardReplyTimer();
    s.screen()["frm_Touch.Label11"].setCaption("開始自動加值");
    s.Delay(0.25);
    lcdPrompt("開始加值請勿移動", "02", true);
    s.Delay(0.25);
    lcdPrompt("加值金額:" + Decimal(mAutoloadAmount), "03", false);
    s.Delay(0.25);
    sendValueRequest("020E01", "020E", mAutoloadAmount);
}

void IPass::sendValueRequest(std::string_view code, std::string_view replyCode, int amount) {
    Station& s = station();
    const Settings& set = s.settings();
    // The payment may have ended during the prompts; a recovery finishes what was begun.
    const bool recovery = replyCode == "0208" || replyCode == "020F";
    if (!recovery && !(mCardRequest && paymentOpenFor(mCardRequest->paymentId))) {
        mCardRequest.reset();
        s.WrErrLog(-1, "MSComm18_OnComm",
                   " " + std::string(code) + " for card " + EscapedOutside(mIPassCardID) +
                       " not sent: its payment is no longer open");
        return showResult("拒絕交易");
    }
    if (!IPassAmountFits(amount)) {
        mCardRequest.reset();
        s.WrErrLog(-1, "MSComm18_OnComm",
                   " " + std::string(code) + " of " + Decimal(amount) + " for card " +
                       mIPassCardID + " not sent: the amount does not fit");
        return;
    }
    const IPassCard card = ReadIPassCard(mIPassCardFields);
    const int64_t now = DateToUnixTime(s.loop().now()).value_or(0);
    const int64_t login = DateToUnixTime(s.state().gLogInDate).value_or(0);
    const std::string payload =
        IPassValueRequest(code, card.cardIdBlock, amount, now, set.gIPassParaStr, login);
    // The logged request leaves out the command and reads the clock again.
    mCardRequestText =
        IPassValueRequest("", card.cardIdBlock, amount, DateToUnixTime(s.loop().now()).value_or(0),
                          set.gIPassParaStr, login);
    const std::string before = s.screen()["frm_Touch.Label9"].caption();
    // On disk before it goes: a station stopped before the answer reads the card back.
    CardIntent intent{PayMeans::IPass,
                      std::string(replyCode),
                      amount,
                      mIPassCardID,
                      static_cast<int64_t>(Val(before)),
                      payload};
    intent.entry = LogTimeText(s.state().gLogInDate);
    intent.logRequest = mCardRequestText;
    intent.record = mCardText;
    s.reporting().CardRequestGoing(intent);
    SendIPass(payload);
    cardRequestSent({std::string(replyCode), payload, amount, static_cast<int64_t>(Val(before)),
                     s.screen()["Lab_ID"].caption(), "", false});
}

void IPass::sendLock(std::string_view code, std::string_view reason, bool recoveryForm) {
    Station& s = station();
    const Settings& set = s.settings();
    const IPassCard card = ReadIPassCard(mIPassCardFields);
    const std::string block = recoveryForm ? IPassRecoveryIdBlock(mIPassCardID) : card.cardIdBlock;
    const std::string para1 = set.gIPassPara[1], para2 = set.gIPassPara[2];
    // The logged text first, then the request, each with its own reading of the clock.
    mCardRequestText = IPassLockRequest(code, block, DateToUnixTime(s.loop().now()).value_or(0),
                                        reason, para1, para2) +
                       set.gIPassPara[4] + set.gIPassPara[5] + s.state().gIPassStep4Data;
    const std::string payload = IPassLockRequest(
        code, block, DateToUnixTime(s.loop().now()).value_or(0), reason, para1, para2);
    SendIPass(payload);
    cardRequestSent(
        {std::string(code.substr(0, 4)), payload, 0, 0, s.screen()["Lab_ID"].caption(), "", false});
    s.screen()["frm_Touch.Label9"].setCaption("");
    if (recoveryForm && code == "000C01")
        s.screen()["frm_Touch.Label11"].setCaption("開始關自動加值");
    s.state().gShowIPassMsgCount = set.gShowIPassMsgCountInit;
    Timer19().setEnabled(true);
}

std::optional<IPass::CardRequest> IPass::takeGoodValueReply(const IPassReply& reply,
                                                            std::string_view recoveryCode) {
    std::optional<CardRequest> taken = takeCardReply(reply);
    if (!taken || Good(reply, kValueLen)) return taken;
    station().reporting().CardRequestAnswered(PayMeans::IPass);
    failedValueReply(reply, recoveryCode);
    return std::nullopt;
}

void IPass::deductReply(const IPassReply& reply) {
    if (const std::optional<CardRequest> r = takeGoodValueReply(reply, "020801"))
        bookDeduct(*r, HexLE4ToValue(reply.digits(19, 8)), std::string(reply.digits(19, 148)),
                   false);
}

void IPass::recoveryReply(const IPassReply& reply) {
    const std::optional<CardRequest> taken = takeCardReply(reply);
    if (!taken) return;
    const CardRequest& r = *taken;
    if (!Good(reply, kValueLen)) {
        // A card with a failed write that could not be recovered: the operator must look.
        station().reporting().CardRequestAnswered(PayMeans::IPass);
        failedValueReply(reply, "");
        return logUncertain(r, "recovery failed with " + std::string(reply.status()));
    }
    bookDeduct(r, HexLE4ToValue(reply.digits(19, 8)), std::string(reply.digits(19, 148)), true);
}

void IPass::autoloadReply(const IPassReply& reply) {
    if (const std::optional<CardRequest> r = takeGoodValueReply(reply, "020F01"))
        bookAutoload(*r, HexLE4ToValue(reply.digits(19, 8)), std::string(reply.digits(19, 148)));
}

void IPass::autoloadRecoveryReply(const IPassReply& reply) {
    const std::optional<CardRequest> taken = takeCardReply(reply);
    if (!taken) return;
    const CardRequest& r = *taken;
    Station& s = station();
    State& st = s.state();
    Screen& sc = s.screen();
    st.gCoinTimeLeft = s.settings().gCoinTime;
    s.reporting().CardRequestAnswered(PayMeans::IPass);
    if (!Good(reply, kValueLen)) {
        failedValueReply(reply, "");
        return logUncertain(r, "autoload recovery failed with " + std::string(reply.status()));
    }
    mCardResponseText = std::string(reply.digits(19, 148));
    s.guard("AddIPassLog", [&] {
        AddIPassLog(sc["Lab_ID"].caption(), LogTimeText(st.gLogInDate),
                    As16(Val(sc["frm_Touch.Label9"].caption())),
                    As16(Val(sc["frm_Touch.Label8"].caption())),
                    As16(Val(sc["frm_Touch.Label10"].caption())), mCardText, mCardRequestText,
                    mCardResponseText);
    });
    st.gShowIPassMsgCount = s.settings().gShowIPassMsgCountInit;
    Timer19().setEnabled(true);
}

// A failed deduct or autoload: its status on the panel and, after a failed write to the card,
// the recovery request at once.
void IPass::failedValueReply(const IPassReply& reply, std::string_view recoveryCode) {
    Station& s = station();
    State& st = s.state();
    st.gIPassStatus = std::string(reply.status());
    if (st.gIPassStatus == kManyCards) {
        s.screen()["frm_Touch.Label11"].setCaption("多卡錯誤");
    } else if (st.gIPassStatus != kNoCard) {
        s.screen()["frm_Touch.Label11"].setCaption("錯誤：" + IPassStatusMessage(st.gIPassStatus));
        if (st.gIPassWriteError && !recoveryCode.empty()) {
            const bool deduct = recoveryCode == "020801";
            sendValueRequest(recoveryCode, deduct ? "0208" : "020F",
                             deduct ? mIPassAmount : mAutoloadAmount);
        }
    }
    st.gShowIPassMsgCount = s.settings().gShowIPassMsgCountInit;
    Timer19().setEnabled(true);
}

void IPass::bookDeduct(const CardRequest& r, int64_t balanceAfter, const std::string& data,
                       bool recovery) {
    Station& s = station();
    State& st = s.state();
    Screen& sc = s.screen();
    const Settings& set = s.settings();
    st.gCoinTimeLeft = set.gCoinTime;
    sc["frm_Touch.Command4"].setEnabled(false);
    st.gIPassDeductOK = true;
    Timer18().setEnabled(false);
    st.gStopCard = true;
    const int64_t before = HexLE4ToValue(mCardText.size() >= 44 ? mCardText.substr(36, 8) : "");
    // The card was charged for the payment the request was sent for; another one is never paid
    // with it.
    if (sc["Lab_ID"].caption() != r.paymentId || r.paymentId.empty()) {
        s.WriteDown(-1, "MSComm18_OnComm",
                    " card " + EscapedOutside(mIPassCardID) + " charged " + Decimal(r.amount) +
                        " for payment " + EscapedOutside(r.paymentId) +
                        ", which is no longer open; not credited to " +
                        EscapedOutside(sc["Lab_ID"].caption()));
        s.reporting().CardRequestAnswered(PayMeans::IPass);
        s.reporting().RequestSettled(PayMeans::IPass, r.payload, "MSComm18_OnComm",
                                     "charged after its payment closed");
        mCardResponseText = data;
        s.guard("AddIPassLog", [&] {
            AddIPassLog(r.paymentId, LogTimeText(st.gLogInDate), As16(before), As16(r.amount),
                        As16(balanceAfter), mCardText, mCardRequestText, mCardResponseText);
        });
        return showResult(std::string(kUncertain));
    }
    // A completion held for this answer runs once the report has claimed the payment.
    Cash& cash = s.cash();
    const bool completionHeld = cash.Timer9().enabled();
    cash.Timer9().setEnabled(false);
    bookingDeduct_ = true;
    const ScopeExit booking([this] { bookingDeduct_ = false; });
    showResult(recovery ? "回復成功" : "交易成功");
    sc["frm_Touch.Label10"].setCaption(Decimal(balanceAfter));
    st.gCardPayMoney = r.amount;
    if (recovery) {
        lcdPrompt("卡片錯誤回復成功", "02", true);
        s.Delay(0.25);
        lcdPrompt("", "04", false);
    } else {
        lcdPrompt("扣款成功盡速離場", "02", true);
        s.Delay(0.25);
        lcdPrompt("卡片餘額:" + Decimal(balanceAfter), "04", false);
    }
    mCardResponseText = data;
    const bool besideCash = cash.BookCardBesideCash(r.amount);
    if (!besideCash) {
        sc["Lab_NeedPay2"].setCaption("0");
        sc["Lab_NeedPay"].setCaption("0");
        sc["Lab_Pay"].setCaption(NumberText(Val(sc["Lab_Pay"].caption()) + r.amount));
        // No coin counts for it from here on; the acceptors go off once it is reported (their
        // commands wait, and nothing may end the payment before its report claims it).
        cash.mCoinStop = true;
    }
    sc["frm_Touch.Label9"].setCaption(Decimal(before));
    sc["frm_Touch.Label8"].setCaption(Decimal(r.amount));
    // Kept as an iPass payment with what the card was charged, so a restart files the card's
    // own report.
    s.guard("PaymentCredited", [&] { s.reporting().PaymentCredited(PayMeans::IPass); });
    s.reporting().RequestSettled(PayMeans::IPass, r.payload, "MSComm18_OnComm",
                                 "charged, credited to its payment");
    s.guard("AddIPassLog", [&] {
        AddIPassLog(sc["Lab_ID"].caption(), LogTimeText(st.gLogInDate), As16(before),
                    As16(r.amount), As16(balanceAfter), mCardText, mCardRequestText,
                    mCardResponseText);
    });
    st.gCoinTimeLeft = 1;
    auto report = [&] { s.guard("SendPayInfoIPass", [&] { s.reporting().SendPayInfoIPass(); }); };
    cash.ReportCardBooking(besideCash || completionHeld, report);
    st.gCardPaid = true;
    s.guard("MSComm18_OnComm receipt", [&] {
        const std::string& mode = sc["Lab_Mode"].caption();
        const std::string paid = sc["Lab_Pay"].caption();
        if (mode == texts::kFeeMode) {
            s.printing().PrintCostRec(st.gPayCode, paid, std::string(kCardPayMode));
        } else if (mode == texts::kMonthlyMode) {
            s.printing().PrintMemberPayRec(st.gPayCode, sc["frm_Touch.Label8"].caption(),
                                           std::string(kCardPayMode), paid, paid);
        }
    });
    s.guard("MSComm18_OnComm voice", [&] { s.ui().PlayVoice2("bee.mp3"); });
}

void IPass::bookAutoload(const CardRequest& r, int64_t balanceAfter, const std::string& data) {
    Station& s = station();
    // Loaded, not paid: the deduct that follows is a request of its own.
    s.reporting().CardRequestAnswered(PayMeans::IPass);
    State& st = s.state();
    Screen& sc = s.screen();
    st.gCoinTimeLeft = s.settings().gCoinTime;
    sc["frm_Touch.Command4"].setEnabled(false);
    st.gIPassDeductOK = true;
    Timer18().setEnabled(false);
    st.gStopCard = true;
    showResult("加值成功");
    sc["frm_Touch.Label8"].setCaption("-" + Decimal(r.amount));
    sc["frm_Touch.Label10"].setCaption(Decimal(balanceAfter));
    lcdPrompt("自動加值成功", "02", true);
    s.Delay(0.25);
    lcdPrompt("卡片餘額:" + Decimal(balanceAfter), "04", false);
    mCardResponseText = data;
    s.guard("AddIPassLog", [&] {
        AddIPassLog(sc["Lab_ID"].caption(), LogTimeText(st.gLogInDate),
                    As16(Val(sc["frm_Touch.Label9"].caption())), As16(-r.amount),
                    As16(balanceAfter), mCardText, mCardRequestText, mCardResponseText);
    });
    // The card now holds enough: the payment starts over and is read and decided again.
    if (sc["Lab_ID"].caption() == r.paymentId) s.ui().frm_Touch().UseIPass();
}

// The lock and the close of autoload answer alike: the reply ends the request, a refusal leaves
// its status for the panel, and a good one carries the reader's response text.
bool IPass::takeLockReply(const IPassReply& reply) {
    if (!takeCardReply(reply)) return false;
    if (!Good(reply, kLockLen)) {
        station().state().gIPassStatus = std::string(reply.status());
        return false;
    }
    mCardResponseText = std::string(reply.digits(19, 12));
    return true;
}

void IPass::lockReply(const IPassReply& reply) {
    if (!takeLockReply(reply)) return;
    Station& s = station();
    State& st = s.state();
    showResult("鎖卡成功");
    s.guard("AddIPassLog", [&] {
        AddIPassLog(s.screen()["Lab_ID"].caption(), LogTimeText(st.gLogInDate), 0, 0, 0, mCardText,
                    mCardRequestText, mCardResponseText);
    });
    st.gCoinTimeLeft = 1;
}

void IPass::closeAutoloadReply(const IPassReply& reply) {
    if (!takeLockReply(reply)) return;
    Station& s = station();
    State& st = s.state();
    showResult("關閉自動加值成功");
    s.guard("AddIPassLog", [&] {
        AddIPassLog(s.screen()["Lab_ID"].caption() + "-AP", LogTimeText(s.loop().now()), 0, 0, 0,
                    mCardText, mCardRequestText, mCardResponseText);
    });
    st.gIPassInitStep[4] = true;
    sendRead();
    s.screen()["frm_Touch.Command4"].setEnabled(false);
}

void IPass::statusOnlyReply(const IPassReply& reply) {
    if (reply.len() != kValueLen || reply.status() != "0000")
        station().state().gIPassStatus = std::string(reply.status());
}

}  // namespace ps
