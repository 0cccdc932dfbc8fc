// The credit-card terminal on MSComm_CCC: the sale request for the amount due, the terminal's
// acknowledgement and tap prompt, and its result. A result is credited only when its check
// byte is right, a request is outstanding for the payment still open, and it approves the
// amount asked; anything else is acknowledged and written down for the operator, never credited.
#include <cmath>

#include "core/conversions.h"
#include "ipass/ipass.h"
#include "platform/text_codec.h"
#include "printing/printing.h"
#include "reporting/reporting.h"
#include "station/payment_logs.h"
#include "station/station.h"

namespace ps {
namespace {

constexpr std::string_view kRequestWord = "要求交易";
constexpr std::string_view kReplyWord = "交易回應";
constexpr std::string_view kTapPrompt = "請使用支援感應的信用卡\r\n於信用卡卡機上感應繳費";
constexpr std::string_view kCreditPayMode = "信用卡扣款";
const std::string kAckPair("\x06\x06", 2);
// A text the terminal began and did not finish within this time is given up.
constexpr int64_t kTextGapMs = 2000;
constexpr size_t kLoggedLength = 10;

}  // namespace

std::string IPass::CreditCard_Transaction(const std::string& amount, const std::string& reference) {
    Station& s = station();
    State& st = s.state();
    const double a = std::trunc(Val(amount));
    st.gCCPayMoney = 0;
    st.gCCReply.clear();
    s.logs().WrToCCCLog(std::string(kRequestWord), s.screen()["Lab_ID"].caption(), amount);
    // Ten digits carry the amount; nothing is due, nothing is asked.
    if (!(a > 0 && a <= 9999999999.0)) {
        s.WrErrLog(-1, "CreditCard_Transaction", " no sale request for the amount " + amount);
        return {};
    }
    const std::string& id = s.screen()["Lab_ID"].caption();
    if (ccRequest_ && ccRequest_->paymentId == id) {
        // The sale asked for earlier (in this payment or an earlier one of the same pay code) may
        // still be approved: a second one could charge the card twice. Its result, when it
        // comes, pays this payment; the terminal still waits for the card.
        s.WrErrLog(-1, "CreditCard_Transaction",
                   " the sale of " + std::to_string(ccRequest_->amount) + " for payment " + id +
                       " is still without its result; no second sale asked for " + amount);
        s.AddList3Debug(" -1 CreditCard_Transaction earlier sale still out " + id);
        return {};
    }
    ccRequest_ = CreditRequest{static_cast<int64_t>(a), id};
    std::string request = CreditCardRequest(static_cast<int64_t>(a), reference);
    // On disk before the terminal has it: a station stopped before the result writes the sale
    // down as uncertain and never asks for it again.
    // Its body is kept, the text between STX and ETX: the frame's control bytes and check byte
    // are no text for the journal or the error log.
    s.reporting().CardRequestGoing({PayMeans::CreditCard, "sale", static_cast<int>(a), reference, 0,
                                    request.substr(1, request.size() - 3)});
    return request;
}

void IPass::MSComm_CCC_OnComm() {
    Station& s = station();
    s.Delay(0.05);
    const std::string bytes = MSComm_CCC().readAll();
    const int64_t now = s.loop().monotonicMs();
    if (cccFrames_.held() > 0 && now - lastCccReceiveMs_ > kTextGapMs) {
        creditCardText(cccFrames_.dropHeld());
    }
    lastCccReceiveMs_ = now;
    for (const auto& t : cccFrames_.feed(bytes)) creditCardText(t);
}

void IPass::creditCardText(const CreditCardText& t) {
    Station& s = station();
    if (t.bytes.size() > kLoggedLength) {
        s.logs().WrToCCCLog(std::string(kReplyWord), s.screen()["Lab_ID"].caption(),
                            SanitizeUtf8(t.bytes));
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
    const int64_t a = t.amount();
    std::string refused;
    if (!t.checkOk) {
        refused = "check byte wrong";
    } else if (!ccRequest_) {
        refused = "no sale request outstanding";
    } else if (labId.caption() != ccRequest_->paymentId || labId.tag().empty()) {
        refused = "its payment " + ccRequest_->paymentId + " is no longer open";
    } else if (a != ccRequest_->amount) {
        refused = "amount asked " + std::to_string(ccRequest_->amount);
    }
    if (!refused.empty()) {
        s.WrErrLog(-1, "MSComm_CCC_OnComm",
                   " result not credited (" + refused + "): amount " + std::to_string(a) +
                       ", reference " + SanitizeUtf8(t.reference()));
        s.AddList3Debug(" -1 MSComm_CCC_OnComm result not credited: " + refused);
        return;
    }
    ccRequest_.reset();
    sc["Lab_NeedPay2"].setCaption("0");
    sc["Lab_NeedPay"].setCaption("0");
    sc["Lab_Pay"].setCaption(NumberText(Val(sc["Lab_Pay"].caption()) + static_cast<double>(a)));
    st.gCCPayMoney = static_cast<int>(a);
    st.gCCReply = t.reference();
    st.gCoinTimeLeft = 1;
    s.guard("PaymentCredited", [&] { s.reporting().PaymentCredited(PayMeans::CreditCard); });
    s.guard("SendPayInfoCreditCard", [&] { s.reporting().SendPayInfoCreditCard(); });
    st.gCardPaid = true;
    const std::string& mode = sc["Lab_Mode"].caption();
    const std::string paid = sc["Lab_Pay"].caption();
    if (mode == "費用制") {
        s.printing().PrintCostRec(st.gPayCode, paid, std::string(kCreditPayMode));
    } else if (mode == "月租制") {
        s.printing().PrintMemberPayRec(st.gPayCode, paid, std::string(kCreditPayMode),
                                       sc["Lab_NeedPay2"].caption(), paid);
    }
}

}  // namespace ps
