// Taiwan Pay: the QR scanner's payment code goes to the Taiwan Pay host as an order for the fee
// on the screen; the host's result comes back on the same connection. A result is booked only
// for the payment its order was sent for, while that payment is open, and only once: a late or
// repeated result must never pay the next driver's fee or report a payment twice.
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "cash/cash.h"
#include "core/conversions.h"
#include "core/outside_text.h"
#include "core/scope_exit.h"
#include "core/text_file.h"
#include "einvoice/einvoice.h"
#include "platform/text_codec.h"
#include "reporting/reporting.h"
#include "server/server_link.h"
#include "station/station.h"
#include "ui/customer_interface.h"

namespace ps {
namespace {

constexpr std::string_view kOrderCommand = "TW_Pay_Order";
constexpr std::string_view kResultCommand = "TW_Pay_RS_Result";
constexpr std::string_view kItemName = "停車費";
constexpr int kMaxOrderFee = 10000;
constexpr std::string_view kSuccessCode = "4001";
constexpr std::string_view kSuccessText = "交易成功";
constexpr std::string_view kHostDownText = "電子支付主機連線有錯誤\r\n  請您稍待一會兒再試一次";
constexpr std::string_view kRefusedPrefix = "台灣Pay錯誤訊息：\r\n";
constexpr std::string_view kOrderOutText = "台灣Pay交易處理中\r\n請稍待結果";
// The host answers an order within a minute; one still unanswered after two is given up.
constexpr int64_t kOrderGiveUpMs = 120000;
constexpr char kEtx = '\x03';

std::vector<std::string> SplitParts(std::string_view text) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t bar; (bar = text.find('|', start)) != std::string_view::npos; start = bar + 1)
        parts.emplace_back(text.substr(start, bar - start));
    parts.emplace_back(text.substr(start));
    return parts;
}

std::string TrimSpaces(std::string_view text) {
    const size_t b = text.find_first_not_of(' ');
    if (b == std::string_view::npos) return {};
    return std::string(text.substr(b, text.find_last_not_of(' ') - b + 1));
}

// The code rides in a "?"-separated field: a "?" or a control character would break the order.
bool CodeFitsOrder(std::string_view code) {
    for (unsigned char c : code) {
        if (c == '?' || c < 0x20 || c == 0x7F) return false;
    }
    return true;
}

// The paid amount, in hundredths of a dollar; nothing when the result holds no number there.
std::optional<int> BookedAmount(const std::vector<std::string>& parts) {
    if (parts.size() < 3) return std::nullopt;
    const std::string amount = TrimSpaces(parts[2]);
    if (amount.empty() || amount.find_first_of("0123456789") != 0) return std::nullopt;
    const double v = Val(amount);
    if (!std::isfinite(v) || v > 1e11) return std::nullopt;
    return static_cast<int>(std::llround(v) / 100);
}

std::string WholeText(double v) {
    return std::to_string(static_cast<long long>(std::llround(v)));
}

}  // namespace

void ServerLink::MSComm_QRCode_OnComm() {
    Station& s = station();
    auto& screen = s.screen();
    s.Delay(0.1);
    // A nested event during the wait may already have taken the code; a read of the line end
    // alone ends the code scanned before it.
    const std::optional<std::string> raw =
        qrLineEnd_.code(MSComm_QRCode().readAll(), s.loop().monotonicMs());
    if (!raw) return;
    const std::string text = Big5ToUtf8(*raw);
    // The payment on the screen when the driver scanned is the one the order is for. A fee that
    // opened less than a second ago still shows the last car's code in Lab_InPut until the
    // countdown's first tick: the order names the payment on the screen, as that tick would.
    // (No code on the screen at all is no order, as before.)
    const std::string scannedFor = screen["Lab_ID"].caption();
    const bool paymentOpen = !screen["Lab_ID"].tag().empty();
    bringPayCodeInStep(scannedFor);
    const std::string code = TrimSpaces(text);
    if (!scanMayBeOrdered(scannedFor, paymentOpen, text, code) || earlierOrderStillOut()) {
        // Refused whole: the rest of a long scan, still coming, is no code of its own.
        qrLineEnd_.refuse();
        return;
    }
    s.state().gCoinTimeLeft = s.settings().gCoinTime;
    // Until the order is out (or is not sent), the payment waits for it as for its answer: its
    // countdown, a return to idle and the next fee do not end it in the connect's wait.
    twPayPlacingFor_ = scannedFor;
    const ScopeExit placing([this] { twPayPlacingFor_.clear(); });

    if (!connectTWPayHost()) {
        s.ui().ShowMessage(std::string(kHostDownText));
        return;
    }
    if (paymentEndedInConnect(scannedFor)) return;
    sendTWPayOrder(scannedFor, code);
}

void ServerLink::bringPayCodeInStep(const std::string& scannedFor) {
    auto& screen = station().screen();
    if (scannedFor.find_first_not_of(' ') != std::string::npos &&
        !screen["Lab_InPut"].caption().empty() && screen["Lab_InPut"].caption() != scannedFor)
        screen["Lab_InPut"].setCaption(scannedFor);
}

bool ServerLink::scanMayBeOrdered(const std::string& scannedFor, bool paymentOpen,
                                  const std::string& text, const std::string& code) {
    Station& s = station();
    auto& screen = s.screen();
    if (screen["Lab_InPut"].caption().empty() ||
        s.cash().AmountToAsk(PayMeans::TWPay) > kMaxOrderFee)
        return false;
    if (!CodeFitsOrder(code) || !CodeFitsOrder(screen["Lab_InPut"].caption())) {
        s.WrErrLog(kErrFieldMissing, "MSComm_QRCode_OnComm",
                   " scanned code not fit for an order, ignored: " + QuotedOutside(text));
        s.AddList3Debug(" -1 MSComm_QRCode_OnComm scanned code ignored");
        return false;
    }
    // A result is booked only on an open payment: an order for a payment already reported (its
    // countdown ended, the screen not yet back at idle) would be charged and never booked.
    if (!paymentOpen || !s.state().gPaySession) {
        s.WrErrLog(kErrFieldMissing, "MSComm_QRCode_OnComm",
                   " no payment open for " + EscapedOutside(scannedFor) +
                       ", scan not ordered: " + QuotedOutside(code));
        s.AddList3Debug(" -1 MSComm_QRCode_OnComm no payment open, scan not ordered");
        return false;
    }
    // Its countdown has ended it with nothing paid (left on the screen, the car park never told it
    // began, until the return to idle): nothing is left to give an unanswered order up, and the
    // order's record would stay in the journal.
    if (!s.cash().Timer2().enabled()) {
        s.WrErrLog(kErrFieldMissing, "MSComm_QRCode_OnComm",
                   " payment " + EscapedOutside(scannedFor) +
                       " ended with its countdown; scan not ordered: " + QuotedOutside(code));
        s.AddList3Debug(" -1 MSComm_QRCode_OnComm payment ended with its countdown " +
                        EscapedOutside(scannedFor));
        return false;
    }
    // A stop finishes the payment as its countdown's end does, with what it has: an order sent
    // now would be charged after its report went out.
    if (s.cash().StopUnderWay()) {
        s.WrErrLog(kErrFieldMissing, "MSComm_QRCode_OnComm",
                   " stop under way, payment " + EscapedOutside(scannedFor) +
                       " being finished; scan not ordered");
        s.AddList3Debug(" -1 MSComm_QRCode_OnComm stop under way " + EscapedOutside(scannedFor));
        return false;
    }
    // Its countdown's end or a return to idle is closing it (the acceptors' commands wait before
    // its report): an order sent now would be charged after that report.
    if (s.cash().ClosingUnderWay()) {
        s.WrErrLog(kErrFieldMissing, "MSComm_QRCode_OnComm",
                   " payment " + EscapedOutside(scannedFor) +
                       " being closed and reported; scan not ordered");
        s.AddList3Debug(" -1 MSComm_QRCode_OnComm payment being closed " +
                        EscapedOutside(scannedFor));
        return false;
    }
    return !NothingOwed(scannedFor, code);
}

bool ServerLink::earlierOrderStillOut() {
    if (!twPayOrderOpen_) return false;
    Station& s = station();
    // The result comes back on the connection the order went out on: with that gone, or the host
    // silent past its time, the order is written down and a new one may go.
    const char* ended = Winsock5().state() != kSockConnected ? "the host link closed"
                        : s.loop().monotonicMs() - twPayOrderMs_ >= kOrderGiveUpMs
                            ? "the host left it unanswered"
                            : nullptr;
    if (ended) {
        GiveUpTWPayOrder("MSComm_QRCode_OnComm", ended);
        return false;
    }
    if (twPayOrderFor_ != s.screen()["Lab_ID"].caption()) return false;
    // The host may charge every order it gets: a second scan sends no second order for the
    // payment while the first is unanswered.
    s.WrErrLog(kErrFieldMissing, "MSComm_QRCode_OnComm",
               " the Taiwan Pay order for payment " + EscapedOutside(twPayOrderFor_) +
                   " is still without its result; no second order sent");
    s.AddList3Debug(" -1 MSComm_QRCode_OnComm order still out " + EscapedOutside(twPayOrderFor_));
    s.ui().ShowMessage(std::string(kOrderOutText));
    return true;
}

bool ServerLink::connectTWPayHost() {
    Station& s = station();
    const auto& set = s.settings();
    TcpSocket& sock = Winsock5();
    if (set.gTWPayIP.empty()) {
        if (!twPayNoHostLogged_) {
            twPayNoHostLogged_ = true;
            s.WrErrLog(kErrLinkDown, "MSComm_QRCode_OnComm",
                       " no Taiwan Pay host set (TWPayIP); scans cannot be ordered");
        }
    } else if (sock.state() != kSockConnected) {
        sock.close();
        sock.connect(set.gTWPayIP, set.gTWPayPort);
        s.Delay(1.0);
    }
    return !set.gTWPayIP.empty() && sock.state() == kSockConnected;
}

// The connect waits a second, in which the payment may have ended (its countdown, a return to
// idle) and the next fee opened: the scan was for the payment shown then, so it is not ordered
// for another one, nor for one already reported.
bool ServerLink::paymentEndedInConnect(const std::string& scannedFor) {
    Station& s = station();
    Control& labId = s.screen()["Lab_ID"];
    if (labId.caption() == scannedFor && !labId.tag().empty() && s.state().gPaySession &&
        !s.cash().StopUnderWay())
        return false;
    s.WrErrLog(kErrFieldMissing, "MSComm_QRCode_OnComm",
               " payment " + EscapedOutside(scannedFor) +
                   " ended before its Taiwan Pay order went; not sent");
    s.AddList3Debug(" -1 MSComm_QRCode_OnComm payment ended before the order " +
                    EscapedOutside(scannedFor));
    return true;
}

void ServerLink::sendTWPayOrder(const std::string& scannedFor, const std::string& code) {
    Station& s = station();
    const auto& set = s.settings();
    bringPayCodeInStep(scannedFor);
    const std::string payCode = s.screen()["Lab_InPut"].caption();
    // The order is for what is still due now: cash already taken (also in the wait) is not
    // charged again.
    if (NothingOwed(scannedFor, code)) return;
    const int fee = s.cash().AmountToAsk(PayMeans::TWPay);
    if (payCode.empty() || !CodeFitsOrder(payCode) || fee > kMaxOrderFee) return;
    const std::string order = std::string(kOrderCommand) + "?1?" + set.gStationID + "?" + payCode +
                              "?" + std::to_string(fee) + "?" + code + "?" +
                              std::to_string(set.gMachineID) + "?" + std::string(kItemName) +
                              "?OK" + kEtx;
    // On disk before the host has it: a station stopped before the result writes the order
    // down as uncertain and never sends it again.
    s.reporting().CardRequestGoing({PayMeans::TWPay, "order", fee, code, 0, order});
    if (!SendServerText(Winsock5(), order)) {
        s.reporting().CardRequestAnswered(PayMeans::TWPay);
        s.ui().ShowMessage(std::string(kHostDownText));
        return;
    }
    twPayOrderFor_ = scannedFor;
    twPayOrderOpen_ = true;
    twPayOrderMs_ = s.loop().monotonicMs();
    twPayOrder_ = order.substr(0, order.size() - 1);
}

bool ServerLink::NothingOwed(const std::string& paymentId, const std::string& code) {
    Station& s = station();
    if (s.cash().AmountToAsk(PayMeans::TWPay) > 0) return false;
    // Cash has paid it: an order now would charge the driver for nothing owed.
    s.WrErrLog(kErrFieldMissing, "MSComm_QRCode_OnComm",
               " nothing left to pay on payment " + EscapedOutside(paymentId) +
                   "; scan not ordered: " + QuotedOutside(code));
    s.AddList3Debug(" -1 MSComm_QRCode_OnComm nothing left to pay " + EscapedOutside(paymentId));
    return true;
}

void ServerLink::GiveUpTWPayOrder(std::string_view procedure, std::string_view why) {
    if (!twPayOrderOpen_) return;
    Station& s = station();
    twPayOrderOpen_ = false;
    // Written down once: with every field from the open payment that holds it, else as sent.
    if (s.reporting().CardRequestOut(PayMeans::TWPay)) {
        s.reporting().CardRequestUncertain(procedure, why);
        return;
    }
    s.WriteDown(kErrFieldMissing, procedure,
                " uncertain: Taiwan Pay order for payment " + EscapedOutside(twPayOrderFor_) +
                    " without its result (" + std::string(why) +
                    "): " + EscapedOutside(twPayOrder_));
}

bool ServerLink::TWPayOrderOutFor(const std::string& paymentId) {
    if (twPayBooking_) return true;
    if (!twPayPlacingFor_.empty() && paymentId == twPayPlacingFor_) return true;
    if (!twPayOrderOpen_ || paymentId.empty() || twPayOrderFor_ != paymentId) return false;
    return Winsock5().state() == kSockConnected &&
           station().loop().monotonicMs() - twPayOrderMs_ < kOrderGiveUpMs;
}

void ServerLink::twPayResult(const std::string& bytes) {
    Station& s = station();
    std::string text = Big5ToUtf8(bytes);
    while (!text.empty() && text.back() == kEtx) text.pop_back();
    const std::vector<std::string> fields = SplitFields(text);
    if (fields.front() != kResultCommand) {
        s.WrErrLog(kErrFieldMissing, "Winsock5_DataArrival",
                   " not a Taiwan Pay result: " + QuotedOutside(text));
        return;
    }
    // The day's file keeps the result as the host sent it, one line a result.
    WrTWPayLog(EscapedOutside(text));
    if (fields.size() < 2) {
        s.WrErrLog(kErrFieldMissing, "Winsock5_DataArrival",
                   " result without field 1: " + QuotedOutside(text));
        return;
    }
    const std::string& result = fields[1];
    const std::vector<std::string> parts = SplitParts(result);
    const bool success = (parts.size() > 5 && parts[5] == kSuccessCode) ||
                         (parts.size() > 6 && parts[6] == kSuccessText);
    if (!success) {
        // The host refused the order: it took nothing.
        twPayOrderSettled("refused by the host, nothing charged");
        if (twPayOrderOpen_) s.reporting().CardRequestAnswered(PayMeans::TWPay);
        twPayOrderOpen_ = false;
        if (parts.size() > 6)
            s.screen()["frm_Touch.Lab_Msg"].setCaption(std::string(kRefusedPrefix) + parts[6]);
        return;
    }
    bookTWPay(text, result, parts);
}

void ServerLink::bookTWPay(const std::string& text, const std::string& result,
                           const std::vector<std::string>& parts) {
    Station& s = station();
    auto& screen = s.screen();
    Control& labId = screen["Lab_ID"];
    const bool forOpenOrder = twPayOrderOpen_ && s.state().gPaySession && !labId.tag().empty() &&
                              labId.caption() == twPayOrderFor_;
    if (!forOpenOrder) {
        if (BookedAmount(parts))
            twPayOrderSettled("charged by the host after its payment closed, not booked");
        s.WrErrLog(kErrFieldMissing, "Winsock5_DataArrival",
                   " result for no open order, not booked: " + QuotedOutside(text));
        s.AddList3Debug(" -1 Winsock5_DataArrival result not booked");
        return;
    }
    const auto amount = BookedAmount(parts);
    if (!amount) {
        s.WrErrLog(kErrFieldMissing, "Winsock5_DataArrival",
                   " success without an amount, not booked: " + QuotedOutside(text));
        s.AddList3Debug(" -1 Winsock5_DataArrival success without an amount");
        return;
    }
    twPayOrderSettled("paid " + std::to_string(*amount) + ", booked for its payment");
    twPayOrderOpen_ = false;
    twPayBooking_ = true;
    const ScopeExit booking([this] { twPayBooking_ = false; });
    const ScopeExit closing([this] { twPayClosingFor_.clear(); });
    Cash& cash = s.cash();
    cash.Timer2().setEnabled(false);
    // A completion held for this result runs once the report has claimed the payment.
    const bool completionHeld = cash.Timer9().enabled();
    cash.Timer9().setEnabled(false);
    const int a = *amount;
    const bool besideCash = cash.BookCardBesideCash(a);
    if (!besideCash) {
        screen["Lab_Pay"].setCaption(WholeText(Val(screen["Lab_Pay"].caption()) + a));
        const double due = Val(screen["Lab_NeedPay2"].caption()) - a;
        screen["Lab_NeedPay2"].setCaption(due < 0 ? "0" : WholeText(due));
        screen["Lab_NeedPay"].setCaption("0");
    }
    screen["Lab_TWPay_Money"].setCaption(std::to_string(a));
    // The host has taken the money: on disk before the result's and the report's waits, so a
    // station stopped now still reports the payment at its next start. Before the acceptors'
    // "off" too: a coin taken as it goes out comes after the fee was paid, and is owed back.
    s.reporting().PaymentCredited(PayMeans::TWPay);
    if (!besideCash) cash.CardPaidWholeFee();
    // The payment is paid: its coin acceptors go off, as the close of a cash payment switches
    // them off (its countdown, which would, no longer runs). A coin already on its way is still
    // credited to it.
    cash.SendCom(kAcceptOff);
    cash.SendCom2(kAcceptOff);
    // So does the note validator beside cash (a card alone has it off already): left on, a
    // station stopped before the completion would leave it taking notes for no payment.
    if (besideCash && s.settings().gOpenPaperCoin != 0) cash.SendCom3(kAcceptOff);
    for (const char* panel : {"frm_Touch.Picture1", "frm_Touch.Picture2", "frm_Touch.Picture_CCC"})
        screen[panel].setVisible(false);
    screen["frm_Touch.Picture3"].setVisible(true);
    const auto& set = s.settings();
    if (set.gEnTouchForm == 0) screen["frm_Touch"].setVisible(false);
    const std::string booked = labId.caption();
    SendTWPayResult(result);
    s.Delay(1.0);
    if (besideCash || completionHeld) {
        cash.ReportBeforeCompletion([&] { s.reporting().SendPayInfoTWPay(); });
    } else {
        s.reporting().SendPayInfoTWPay();
    }
    twPayBooking_ = false;
    // The report is out, but the captions still serve the frame, the exit and the gate below: a
    // return to idle waits for them (the next fee does not).
    twPayClosingFor_ = booked;
    if (besideCash || completionHeld) cash.StartCompletion();
    s.Delay(1.0);
    // The next fee, held while this payment closed, may have opened its payment in the wait: the
    // end of this one's countdown and its paid frame are not that payment's.
    if (labId.caption() != booked) return;
    s.state().gCoinTimeLeft = 1;
    if (ModeTakesInvoice(screen["Lab_Mode"].caption(), set.gEnMemberPrintInvoice))
        s.ui().ShowFrame2(true);
}

void ServerLink::twPayOrderSettled(std::string_view how) {
    // Written down as uncertain while still out (its payment ended or was reported first): the
    // result that came for it after all settles it. The order went out with its ETX.
    if (twPayOrderOpen_)
        station().reporting().RequestSettled(PayMeans::TWPay, twPayOrder_ + kEtx,
                                             "Winsock5_DataArrival", how);
}

void ServerLink::SendTWPayResult(const std::string& result) {
    Station& s = station();
    Control& labId = s.screen()["Lab_ID"];
    if (labId.caption().empty() || labId.tag().empty()) return;
    const std::string text = std::string(kResultCommand) + "?" + result + "|" +
                             std::to_string(s.settings().gMachineID) + "?OK";
    TcpSocket& sock = Winsock1();
    // Kept with the open payment until it is sent or stored, so a station stopped in between
    // stores it at its next start; a result that cannot go now waits in ReSend for the replay,
    // which sends it once (the car park acknowledges none).
    Reporting& reporting = s.reporting();
    reporting.MessagePending(text + kEtx);
    if (!ReconnectBeforeSend(sock) || !SendServerText(sock, text + kEtx)) {
        s.WrErrLog(kErrLinkDown, "SendTWPayResult",
                   " not sent, link down, stored: " + EscapedOutside(text));
        reporting.WrReSend(labId.caption(), text + kEtx);
    }
    reporting.MessageDone(text + kEtx);
}

void ServerLink::WrTWPayLog(const std::string& line) {
    Station& s = station();
    const auto path = s.path("TWPay") / (s.loop().now().format("yyyyMMdd") + ".txt");
    if (int error = 0; !AppendBig5Line(path.c_str(), line, error, {}, &s.programFolder()))
        s.AddList3Debug(" -1 WrTWPayLog " + path.string());
}

}  // namespace ps
