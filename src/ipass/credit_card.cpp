// The credit-card terminal on MSComm_CCC: the sale request for the amount due, the terminal's
// acknowledgement and tap prompt, and its result. The terminal holds one sale at a time, station
// wide, since its result names no sale. A result is credited when its check byte is right and it
// approves the amount of the sale out: to that payment while it is open, else reported for it on
// its own. Anything else settles the sale as uncertain, written down with every field. A sale
// without a result is given up when the terminal's own wait for the card is over.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "cash/cash.h"
#include "core/conversions.h"
#include "core/outside_text.h"
#include "ipass/ipass.h"
#include "platform/text_codec.h"
#include "printing/printing.h"
#include "reporting/reporting.h"
#include "station/payment_logs.h"
#include "station/station.h"
#include "ui/customer_texts.h"

namespace ps {
namespace {

constexpr std::string_view kRequestWord = "要求交易";
constexpr std::string_view kReplyWord = "交易回應";
constexpr std::string_view kTapPrompt = "請使用支援感應的信用卡\r\n於信用卡卡機上感應繳費";
constexpr std::string_view kCreditPayMode = "信用卡扣款";
constexpr std::string_view kSaleOutPrompt = "信用卡交易處理中\r\n請待前一筆交易完成後再試";
const std::string kAckPair("\x06\x06", 2);
// A text the terminal began is given up when its line stays quiet this long after a read: the
// terminal sends a frame without pause, and waits for the pair after whatever it sent.
constexpr int kTextGapMs = 50;
constexpr size_t kLoggedLength = 10;

}  // namespace

struct IPass::CreditRequest {
    int64_t amount = 0;
    std::string paymentId;
    PaymentSnapshot payment;
    CardIntent intent;
    // The change its charge would leave owed is written down: a late approval adds none.
    bool changeWrittenDown = false;
    // Left by a stopped station for the payment this start took back.
    bool takenBack = false;
};

std::string IPass::CreditCard_Transaction(const std::string& amount, const std::string& reference) {
    Station& s = station();
    State& st = s.state();
    const double a = std::trunc(Val(amount));
    // Ten digits carry the amount; nothing is due, nothing is asked.
    if (!(a > 0 && a <= 9999999999.0)) {
        s.WrErrLog(-1, "CreditCard_Transaction",
                   " no sale request for the amount " + EscapedOutside(amount));
        return {};
    }
    const std::string& id = s.screen()["Lab_ID"].caption();
    if (s.screen()["Lab_ID"].tag().empty()) {
        // Its report has gone to the car park (the countdown's end or a stop closed it while its
        // fee was still on the screen): a sale now would charge the driver for a payment the car
        // park already holds as finished, and report it a second time.
        s.WrErrLog(-1, "CreditCard_Transaction",
                   " payment " + EscapedOutside(id) + " already reported; no sale asked for " +
                       EscapedOutside(amount));
        s.AddList3Debug(" -1 CreditCard_Transaction payment already reported " +
                        EscapedOutside(id));
        return {};
    }
    if (s.cash().StopUnderWay()) {
        // The stop finishes the payment as its countdown's end does, with what it has: a sale
        // asked now would be approved after its report went out.
        s.WrErrLog(-1, "CreditCard_Transaction",
                   " stop under way, payment " + EscapedOutside(id) +
                       " being finished; no sale asked for " + EscapedOutside(amount));
        s.AddList3Debug(" -1 CreditCard_Transaction stop under way " + EscapedOutside(id));
        return {};
    }
    if (s.cash().ClosingUnderWay()) {
        // Its countdown's end or a return to idle is closing it: the acceptors' commands wait,
        // and the report that follows them says what it has. A sale asked in that wait would be
        // approved after the report and reach the car park as a second one.
        s.WrErrLog(-1, "CreditCard_Transaction",
                   " payment " + EscapedOutside(id) +
                       " being closed and reported; no sale asked for " + EscapedOutside(amount));
        s.AddList3Debug(" -1 CreditCard_Transaction payment being closed " + EscapedOutside(id));
        return {};
    }
    if (ccRequest_) {
        // The sale asked for earlier (for this payment, an earlier one of the same pay code or
        // another one) may still be approved: a second sale could charge the card twice, or be
        // paid by the first one's result. The driver waits until it is settled.
        s.WrErrLog(-1, "CreditCard_Transaction",
                   " the sale of " + std::to_string(ccRequest_->amount) + " for payment " +
                       EscapedOutside(ccRequest_->paymentId) +
                       " is still without its result; no second sale asked for " +
                       EscapedOutside(amount) + " (payment " + EscapedOutside(id) + ")");
        s.AddList3Debug(" -1 CreditCard_Transaction earlier sale still out " +
                        EscapedOutside(ccRequest_->paymentId));
        s.screen()["frm_Touch.Lab_Msg"].setCaption(std::string(kSaleOutPrompt));
        return {};
    }
    // Only a sale that goes to the terminal is logged as asked.
    st.gCCPayMoney = 0;
    st.gCCReply.clear();
    s.logs().WrToCCCLog(std::string(kRequestWord), EscapedOutside(id), EscapedOutside(amount));
    std::string request = CreditCardRequest(static_cast<int64_t>(a), reference);
    const CardIntent intent = CreditSaleIntent(static_cast<int64_t>(a), reference);
    ccRequest_ = std::make_shared<CreditRequest>(CreditRequest{
        static_cast<int64_t>(a), id, s.reporting().PaymentNow(PayMeans::CreditCard), intent});
    creditSaleSupersedes();
    // On disk before the terminal has it: a station stopped before the result writes the sale
    // down as uncertain and never asks for it again.
    s.reporting().CardRequestGoing(intent);
    Timer_CCCSale().setEnabled(false);
    Timer_CCCSale().setInterval(kCreditSaleGiveUpMs);
    Timer_CCCSale().setEnabled(true);
    return request;
}

CardIntent IPass::CreditSaleIntent(int64_t amount, std::string_view reference) {
    const std::string request = CreditCardRequest(amount, reference);
    return CardIntent{.means = PayMeans::CreditCard,
                      .kind = "sale",
                      .amount = static_cast<int>(amount),
                      .card = std::string(reference),
                      .request = request.substr(1, request.size() - 3)};
}

void IPass::creditSaleSupersedes() {
    // A result from now on answers the newer sale, never one given up before it. One a stopped
    // station left for the payment taken back may still have been charged: its report writes down
    // the change that charge would leave owed.
    if (ccGivenUp_ && ccGivenUp_->takenBack) ccTakenBackReplaced_ = ccGivenUp_;
    ccGivenUp_.reset();
}

void IPass::CreditSaleRecovered(const PaymentSnapshot& payment, const CardIntent& intent,
                                bool paymentTakenBack, bool givenUpBefore) {
    if (intent.means != PayMeans::CreditCard || intent.amount <= 0) return;
    auto sale = std::make_shared<CreditRequest>(CreditRequest{
        intent.amount, payment.id, payment, intent, !paymentTakenBack, paymentTakenBack});
    creditSaleSupersedes();
    // Its payment taken back waits for it as for any sale out, while the terminal may still wait
    // for the card: no second sale, no end before its answer. One given up before the stop is
    // waited for no more.
    const int64_t left =
        givenUpBefore ? 0
                      : kCreditSaleGiveUpMs - station().reporting().resumableAgeSeconds() * 1000;
    if (paymentTakenBack && left > 0) {
        ccRequest_ = std::move(sale);
        Timer_CCCSale().setInterval(static_cast<int>(left));
        Timer_CCCSale().setEnabled(true);
        return;
    }
    ccGivenUp_ = std::move(sale);
}

void IPass::CreditSaleLeftAtReport(const OpenPayment& open) {
    // The report carries the payment's cash: a result that still comes for a sale of it is
    // reported with the card's amount alone.
    for (const auto& left : {ccRequest_, ccGivenUp_, ccTakenBackReplaced_})
        if (left && left->paymentId == open.snap.id) left->payment.cashReported = true;
    std::shared_ptr<CreditRequest> sale = ccRequest_ ? ccRequest_ : ccGivenUp_;
    if (!sale || !sale->takenBack) sale = ccTakenBackReplaced_;
    if (!sale || !sale->takenBack || sale->paymentId != open.snap.id) return;
    // The report writes it down with the other requests given up beside the cash.
    sale->changeWrittenDown = true;
}

void IPass::GiveUpRecoveredSale() {
    if (ccRequest_ && ccRequest_->takenBack) Timer_CCCSale_Timer();
}

void IPass::CreditResultHeldAtStart() {
    if (!ccHeldAtStart_) return;
    const CreditCardText t = *std::exchange(ccHeldAtStart_, std::nullopt);
    creditCardResult(t);
}

bool IPass::CreditSaleOutFor(const std::string& paymentId) const {
    return ccRequest_ && ccRequest_->paymentId == paymentId;
}

Timer& IPass::Timer_CCCSale() {
    return ownTimer(timerCCCSale_, "Timer_CCCSale", kCreditSaleGiveUpMs,
                    &IPass::Timer_CCCSale_Timer);
}

void IPass::Timer_CCCSale_Timer() {
    // The terminal has stopped waiting for the card.
    GiveUpCreditSale("no result from the terminal within " +
                     std::to_string(kCreditSaleGiveUpMs / 1000) +
                     " s; the terminal has given the sale up");
}

void IPass::GiveUpCreditSale(const std::string& why) {
    Timer_CCCSale().setEnabled(false);
    if (!ccRequest_) return;
    // The pay code may ask again, and a result that still comes is taken as this sale's.
    std::shared_ptr<CreditRequest> sale = std::exchange(ccRequest_, nullptr);
    // One a stopped station left is written down as uncertain already.
    if (!sale->takenBack) creditUncertain(*sale, why);
    ccGivenUp_ = std::move(sale);
}

void IPass::MSComm_CCC_OnComm() {
    Station& s = station();
    // The terminal is sending: what is held of its text waits for the rest.
    Timer_CCCText().setEnabled(false);
    s.Delay(0.05);
    const std::string bytes = MSComm_CCC().readAll();
    for (const auto& t : cccFrames_.feed(bytes)) creditCardText(t);
    if (cccFrames_.held() > 0) Timer_CCCText().setEnabled(true);
}

Timer& IPass::Timer_CCCText() {
    return ownTimer(timerCCCText_, "Timer_CCCText", kTextGapMs, &IPass::Timer_CCCText_Timer);
}

void IPass::Timer_CCCText_Timer() {
    Timer_CCCText().setEnabled(false);
    // Bytes waiting on the port belong to the text and come with their own receive event.
    if (MSComm_CCC().isOpen() && MSComm_CCC().inBufferCount() > 0) {
        Timer_CCCText().setEnabled(true);
        return;
    }
    if (cccFrames_.held() > 0) creditCardText(cccFrames_.dropHeld());
}

void IPass::creditCardText(const CreditCardText& t) {
    Station& s = station();
    if (t.bytes.size() > kLoggedLength) {
        // The terminal's text as it came, kept on one line of the log.
        s.logs().WrToCCCLog(std::string(kReplyWord), EscapedOutside(s.screen()["Lab_ID"].caption()),
                            EscapedOutside(t.bytes));
    }
    if (t.kind == CreditCardText::Kind::Result) {
        s.guard("MSComm_CCC_OnComm", [&] { creditCardResult(t); });
    }
    // The terminal waits for the pair after everything it sends.
    s.guard("MSComm_CCC_OnComm", [&] { MSComm_CCC().write(kAckPair); });
    if (t.kind == CreditCardText::Kind::Ack) {
        s.screen()["frm_Touch.Picture1"].setVisible(false);
        s.screen()["frm_Touch.Lab_Msg"].setCaption(std::string(kTapPrompt));
    }
}

void IPass::creditCardResult(const CreditCardText& t) {
    Station& s = station();
    State& st = s.state();
    Screen& sc = s.screen();
    Control& labId = sc["Lab_ID"];
    // The sale a stopped station left, its payment being taken back by this start: the result
    // waits for the payment to be back on the screen, or it would be reported on its own.
    const OpenPayment* back = s.reporting().ResumablePayment();
    const auto& left = ccRequest_ ? ccRequest_ : ccGivenUp_;
    if (left && left->takenBack && back && back->snap.id == left->paymentId && !s.cash().Ready()) {
        s.AddList3Debug(" -14 MSComm_CCC_OnComm result held until the start-up ends");
        ccHeldAtStart_ = t;
        return;
    }
    const int64_t a = t.amount();
    const std::string reference = SanitizeUtf8(t.reference());
    // The sale it answers: the one out, else the one the terminal gave up last. Any result
    // settles it.
    std::shared_ptr<CreditRequest> sale = std::exchange(ccRequest_, nullptr);
    Timer_CCCSale().setEnabled(false);
    if (!sale) sale = std::exchange(ccGivenUp_, nullptr);
    // The sale a stopped station left is answered: its payment's record no longer carries it.
    if (sale && sale->takenBack)
        s.reporting().GivenUpRequestAnswered(sale->payment.payCode, sale->intent);
    if (!sale) {
        s.WriteDown(-1, "MSComm_CCC_OnComm",
                    std::string(" result not credited (") +
                        (t.checkOk ? "no sale request outstanding" : "check byte wrong") +
                        "): amount " + std::to_string(a) + ", reference " +
                        QuotedOutside(reference));
        s.AddList3Debug(" -1 MSComm_CCC_OnComm result not credited: no sale request outstanding");
        return;
    }
    std::string refused;
    if (!t.checkOk) {
        refused = "check byte wrong";
    } else if (a != sale->amount) {
        refused = "amount asked " + std::to_string(sale->amount);
    }
    if (!refused.empty()) {
        return creditUncertain(*sale, "result not credited, " + refused + ": amount " +
                                          std::to_string(a) + ", reference " +
                                          QuotedOutside(reference));
    }
    if (labId.caption() != sale->paymentId || labId.tag().empty()) {
        return creditLate(*sale, a, t.reference());
    }
    // A completion held for this result runs once the report has claimed the payment.
    Cash& cash = s.cash();
    const bool completionHeld = cash.Timer9().enabled();
    cash.Timer9().setEnabled(false);
    const bool besideCash = cash.BookCardBesideCash(static_cast<int>(a));
    if (!besideCash) {
        sc["Lab_NeedPay2"].setCaption("0");
        sc["Lab_NeedPay"].setCaption("0");
        sc["Lab_Pay"].setCaption(NumberText(Val(sc["Lab_Pay"].caption()) + static_cast<double>(a)));
        // No coin counts for it from here on; the acceptors go off once it is reported (their
        // commands wait, and nothing may end the payment before its report claims it).
        cash.mCoinStop = true;
    }
    st.gCCPayMoney = static_cast<int>(a);
    st.gCCReply = t.reference();
    st.gCoinTimeLeft = 1;
    s.guard("PaymentCredited", [&] { s.reporting().PaymentCredited(PayMeans::CreditCard); });
    creditSettled(*sale, "approved, amount " + std::to_string(a) + ", reference " +
                             QuotedOutside(reference) + ": credited to its payment");
    auto report = [&] {
        s.guard("SendPayInfoCreditCard", [&] { s.reporting().SendPayInfoCreditCard(); });
    };
    cash.ReportCardBooking(besideCash || completionHeld, report);
    st.gCardPaid = true;
    const std::string& mode = sc["Lab_Mode"].caption();
    const std::string paid = sc["Lab_Pay"].caption();
    if (mode == texts::kFeeMode) {
        s.printing().PrintCostRec(st.gPayCode, paid, std::string(kCreditPayMode));
    } else if (mode == texts::kMonthlyMode) {
        s.printing().PrintMemberPayRec(st.gPayCode, paid, std::string(kCreditPayMode),
                                       sc["Lab_NeedPay2"].caption(), paid);
    }
}

void IPass::creditLate(const CreditRequest& sale, int64_t amount, const std::string& reference) {
    Station& s = station();
    // The payment as it stood when the sale was asked, now paid by the card.
    PaymentSnapshot snap = sale.payment;
    snap.ccMoney = static_cast<int>(amount);
    int removed = 0;
    snap.ccRef = CleanFieldText(reference, removed);
    snap.paidAll = static_cast<int>(std::min<int64_t>(int64_t{snap.paidAll} + amount, INT32_MAX));
    snap.owes = false;
    s.WrErrLog(-1, "MSComm_CCC_OnComm",
               " credit card sale for payment " + EscapedOutside(snap.id) + " (pay code " +
                   EscapedOutside(snap.payCode) + "), amount " + std::to_string(amount) +
                   ", reference " + QuotedOutside(snap.ccRef) +
                   " approved after its payment closed: reported for that payment");
    s.AddList3Debug(" -1 MSComm_CCC_OnComm late approval reported " + EscapedOutside(snap.id));
    s.guard("SendPayInfoCreditCard",
            [&] { s.reporting().ReportClosedPayment(PayMeans::CreditCard, snap); });
    s.reporting().CardRequestAnswered(PayMeans::CreditCard);
    creditSettled(sale, "approved, amount " + std::to_string(amount) + ", reference " +
                            QuotedOutside(snap.ccRef) + ": reported for its payment");
    // Cash the payment took while the sale was out, with the card, can pass the fee: nothing is
    // left to pay it back, so the driver's excess is written down as change not paid.
    const int64_t excess = int64_t{sale.payment.paidAll} + amount - sale.payment.fee;
    if (excess > 0 && sale.payment.fee > 0 && !sale.changeWrittenDown)
        s.cash().RecordChangeShortfallOf(snap.id, "MSComm_CCC_OnComm",
                                         static_cast<int>(std::min<int64_t>(excess, INT32_MAX)), 0);
}

void IPass::creditUncertain(const CreditRequest& sale, const std::string& why) {
    Station& s = station();
    OpenPayment p;
    p.snap = sale.payment;
    p.inFlight = sale.intent;
    s.reporting().WriteDownUncertainRequest(-1, "MSComm_CCC_OnComm", p, why);
    s.AddList3Debug(" -1 MSComm_CCC_OnComm uncertain " + EscapedOutside(sale.paymentId));
    s.reporting().CardRequestAnswered(PayMeans::CreditCard);
}

void IPass::creditSettled(const CreditRequest& sale, const std::string& how) {
    // A sale given up, or left by a stopped station, was written down as uncertain: the result
    // that still came settles it.
    station().reporting().RequestSettled(PayMeans::CreditCard, sale.intent.request,
                                         "MSComm_CCC_OnComm", how);
}

}  // namespace ps
