// The payment report to the server, one sender per means of payment on one skeleton (gate,
// claim, one reconnect, then the live send under the watchdog or the stored copy in ReSend); the
// cash slip; a card amount reported for a payment closed since its request went out.
#include <utility>

#include "cash/cash.h"
#include "core/conversions.h"
#include "core/outside_text.h"
#include "printing/printing.h"
#include "reporting/report_means.h"
#include "reporting/reporting.h"
#include "server/server_link.h"
#include "station/own_logs.h"
#include "station/station.h"
#include "tickets/tickets.h"
#include "ui/customer_interface.h"

namespace ps {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kOnlineLost = "主機連線有錯誤\r\n";
constexpr std::string_view kOfflineStored = "主機連線有錯誤\r\n系統將會自動重送您的繳費資訊";

}  // namespace

Reporting::Reporting(Station& station)
    : Subsystem(station),
      store_(station.home(), &station.programFolder()),
      payOpen_(station.home(), &station.programFolder()),
      timerCheckPayInfo_(station.loop().createTimer("Timer_CheckPayInfo")) {
    payOpen_.stampWith([&loop = station.loop()] { return loop.bootTime(); });
    payOpen_.lateCoinsWith(
        [this](const std::string& id) { return this->station().cash().LateCoinsOffAgoMs(id); });
    payOpen_.onLostName([this](const std::string& lost) { LogFailure("PayOpen", lost); });
    payOpen_.onRecordKept([this](const std::string& line) { PaymentKeptInLog(line); },
                          [this] { PaymentKeptInLogSettled(); });
    store_.onSay([this](const std::string& line) { LogFailure("ReSend", line); });
    timerCheckPayInfo_->setInterval(1000);
    timerCheckPayInfo_->onTick(
        station.guarded(std::string(kWatchdog), [this] { Timer_CheckPayInfo_Timer(); }));
    timerCheckPayInfo_->setEnabled(true);
    // A write-down the open payment's journal may still ask about at a restart stays in the
    // reserve: the line of the act it leaves open.
    station.ownLogs().reserve().whileAsked(
        [this](const WriteDownReserve::WriteDown& w) { return WriteDownAsked(w.line, w.span()); });
}

Reporting::~Reporting() {
    // Gone, it can say nothing more: a line written down after it keeps everything the reserve
    // holds.
    station().ownLogs().reserve().whileAllAsked();
}

void Reporting::SendPayInfoCash() {
    Report(PayMeans::Cash, {});
}

void Reporting::SendPayInfoDiscount(int discountQty, const std::string& discountKind,
                                    const std::string& discountCode) {
    Report(PayMeans::Discount, {discountQty, discountKind, discountCode});
}

void Reporting::SendPayInfoIPass() {
    Report(PayMeans::IPass, {});
}
void Reporting::SendPayInfoEasyCard() {
    Report(PayMeans::EasyCard, {});
}
void Reporting::SendPayInfoTWPay() {
    Report(PayMeans::TWPay, {});
}
void Reporting::SendPayInfoCreditCard() {
    Report(PayMeans::CreditCard, {});
}

void Reporting::Report(PayMeans means, const Discount& discount) {
    const MeansRule& rule = RuleOf(means);
    Station& s = station();
    State& st = s.state();
    Control& labId = s.screen()["Lab_ID"];

    // Gate: a payment is reported once; nothing changes when the gate is shut.
    if (rule.namedById && labId.caption().empty()) return;
    if (labId.tag().empty()) return;
    if (!rule.namedById && st.gPayCode.empty()) return;

    // Claim. Everything the report says is taken now: the wait below runs other handlers, which
    // may clear or refill the captions for the next payment.
    const std::string payCode = st.gPayCode;
    const std::string fileName = rule.namedById ? labId.caption() : payCode;
    PaymentSnapshot snap = TakeSnapshot(means, discount);
    // A held ticket is taken in only for the payment reported here as paid in full.
    s.tickets().TicketPaymentRecorded(snap.fee, snap.paidAll);
    labId.setTag("");
    st.gPaySession = false;
    filedOffline_.reset();

    // The stored form is on disk before anything waits, so a station stopped from here on finds
    // the payment at its next start.
    std::optional<std::string> stored = StoredReport(means, snap);
    std::optional<fs::path> waitingFile;
    if (stored) {
        const std::string waitingName = store_.waitingName(fileName, s.loop().now());
        if (ClaimOpenPayment(means, snap, waitingName, *stored)) {
            // The open payment's journal holds the stored form while the report waits: one
            // record in place of a copy of its own in ReSendWait.
            waitingFile = store_.waitingFolder() / waitingName;
        } else {
            waitingFile = KeepWaiting(waitingName, *stored, rule.procedure);
            if (!waitingFile && open_ && open_->report == OpenPayment::Report::Claiming) {
                // No waiting copy could be written: the journal holds the stored form as the
                // copy (written as soon as the disk takes it), so it never names a file that
                // was not written and a restart still files the report.
                open_->report = OpenPayment::Report::Waiting;
                open_->waitingName = waitingName;
                journalCopy_ = *stored;
                KeepOpenPayment();
                waitingFile = store_.waitingFolder() / waitingName;
            }
        }
    }
    OpenPaymentFiled(means, snap);

    // From here to the send the report is the claimed one: money credited to its payment while
    // the link is awaited goes into it.
    std::optional<Claimed> outer =
        std::exchange(claimed_, means == PayMeans::Cash
                                    ? std::optional<Claimed>(Claimed{snap, stored, waitingFile})
                                    : std::nullopt);
    if (s.settings().gC310com != 0 && s.tickets().mC310Handle != 0) {
        s.guard(rule.procedure, [&] { s.tickets().CloseC310Reader(); });
    }

    bool online = false;
    s.guard(rule.procedure,
            [&] { online = s.server().ReconnectBeforeSend(s.server().Winsock1(), 1.0); });

    std::optional<Claimed> claimed = std::exchange(claimed_, std::move(outer));
    if (claimed) {
        snap = claimed->snap;
        stored = claimed->stored;
        waitingFile = claimed->waitingFile;
    }
    if (online) {
        GoOnline(means, snap, fileName, stored, waitingFile);
    } else {
        GoOffline(means, snap, fileName, stored, waitingFile);
    }
    if (!online && st.gPayCode == payCode) st.gPayCode.clear();
    if (!online && rule.releasesTicketCard) FinishTicketCards();
}

std::optional<fs::path> Reporting::KeepWaiting(const std::string& waitingName,
                                               const std::string& stored,
                                               std::string_view procedure) {
    const auto kept = store_.keepWaitingAs(waitingName, stored);
    if (kept) return kept.file;
    LogFailure(procedure, kept.error + " (" + EscapedOutside(stored) + ")");
    CannotWrite(store_.waitingFolder(), kept.error);
    return std::nullopt;
}

PaymentSnapshot Reporting::TakeSnapshot(PayMeans means, const Discount& discount) {
    const std::string_view proc = RuleOf(means).procedure;
    Station& s = station();
    Screen& sc = s.screen();
    PaymentSnapshot snap;
    snap.payCode = Clean(proc, "gPayCode", s.state().gPayCode);
    if (RuleOf(means).namedById) snap.id = Clean(proc, "Lab_ID", sc["Lab_ID"].caption());
    snap.mode = sc["Lab_Mode"].caption();
    snap.fee = AmountOf(sc["Lab_NeedPay2"].caption());
    snap.paidAll = AmountOf(sc["Lab_Pay"].caption());
    snap.paidEarlier = AmountOf(sc["Lab_Pay"].tag());
    snap.owes = Val(sc["Lab_NeedPay"].caption()) != 0;
    snap.discountMoney = AmountOf(sc["Label74"].caption());
    snap.ipassFactor = s.settings().gIPassDisCount;
    snap.emFactor = s.state().gEMDisCount;
    switch (means) {
        case PayMeans::Cash:
            snap.stationId = Clean(proc, "gStationID", s.settings().gStationID);
            break;
        case PayMeans::Discount:
            snap.discountQty = discount.qty;
            snap.discountKind = Clean(proc, "DiscountKind", discount.kind);
            snap.discountCode = Clean(proc, "DiscountCode", discount.code);
            break;
        case PayMeans::IPass:
            snap.touchCardMoney = AmountOf(sc["frm_Touch.Label8"].caption());
            break;
        case PayMeans::EasyCard:
            snap.touchCardMoney = AmountOf(sc["frm_Touch.Label8"].caption());
            snap.emDeviceId = Clean(proc, "gEMDeviceID", s.settings().gEMDeviceID);
            break;
        case PayMeans::TWPay:
            snap.twPayMoney = AmountOf(sc["Lab_TWPay_Money"].caption());
            break;
        case PayMeans::CreditCard:
            snap.ccMoney = s.state().gCCPayMoney;
            snap.ccRef = Clean(proc, "gCCReply", s.state().gCCReply);
            break;
    }
    return snap;
}

std::string Reporting::Clean(std::string_view procedure, std::string_view field,
                             std::string_view text) {
    int removed = 0;
    std::string clean = CleanFieldText(text, removed);
    if (removed > 0) {
        LogFailure(procedure, std::to_string(removed) +
                                  " characters (\"?\" or control) taken out of " +
                                  std::string(field) + ": " + QuotedOutside(clean));
    }
    return clean;
}

void Reporting::GoOnline(PayMeans means, const PaymentSnapshot& snap, const std::string& fileName,
                         const std::optional<std::string>& stored,
                         std::optional<fs::path> waitingFile) {
    const MeansRule& rule = RuleOf(means);
    Station& s = station();
    SendUnderWatchdog(means, snap, fileName, stored, std::move(waitingFile));
    if (means == PayMeans::Cash) PrintCashSlip(snap);
    s.guard(rule.procedure,
            [&] { s.ui().ShowMessage(std::string(OnlineCustomerMessage(means, snap))); });
    if (rule.waitsAfterSend) {
        s.Delay(1.0);
    } else {
        timerCheckPayInfo_->setEnabled(true);
    }
}

void Reporting::GoOffline(PayMeans means, const PaymentSnapshot& snap, const std::string& fileName,
                          const std::optional<std::string>& stored,
                          const std::optional<fs::path>& waitingFile) {
    const MeansRule& rule = RuleOf(means);
    Station& s = station();
    bool kept = false;
    if (stored) {
        // The copy already on disk moves in as it is; only when that fails is it written anew,
        // and when the disk takes neither it is held in memory and replayed from there.
        const uint64_t heldBefore = heldSeq_;
        const auto filed = FileStoredForm(fileName, stored, waitingFile, rule.procedure, 0);
        kept = filed.has_value() || (waitingFile && WaitingInJournal(*waitingFile));
        if (means == PayMeans::Cash && (filed || heldSeq_ != heldBefore))
            filedOffline_ = FiledOffline{fileName, snap, filed, filed ? 0 : heldSeq_};
    }
    // The customer hears that the data will be resent only when it is stored.
    const std::string_view message = kept ? kOfflineStored : kOnlineLost;
    s.guard(rule.procedure, [&] { s.ui().ShowMessage(std::string(message)); });
}

void Reporting::PrintCashSlip(const PaymentSnapshot& snap) {
    Station& s = station();
    const std::string paid = std::to_string(PaidAmount(snap));
    switch (CashSlipFor(snap)) {
        case CashSlip::CostRec:
            s.guard("SendPayInfoCash",
                    [&] { s.printing().PrintCostRec(snap.payCode, paid, "現金支付"); });
            break;
        case CashSlip::MemberPayRec:
            s.guard("SendPayInfoCash", [&] {
                s.printing().PrintMemberPayRec(snap.payCode, paid, "月租現金繳費",
                                               std::to_string(snap.fee),
                                               std::to_string(snap.paidAll));
            });
            break;
        case CashSlip::None:
            break;
    }
}

void Reporting::FinishTicketCards() {
    Station& s = station();
    State& st = s.state();
    // FinishTicketCard clears both busy flags first, so it runs at most once.
    if (st.gD3000Handle != 0 && st.gD3000Busy)
        s.guard("SendPayInfoCash", [&] { s.tickets().FinishTicketCard(); });
    if (s.tickets().MSComm_M1().isOpen() && st.gM1Busy)
        s.guard("SendPayInfoCash", [&] { s.tickets().FinishTicketCard(); });
}

PaymentSnapshot Reporting::PaymentNow(PayMeans means) {
    PaymentSnapshot snap = TakeSnapshot(means, {});
    snap.id = Clean(RuleOf(means).procedure, "Lab_ID", station().screen()["Lab_ID"].caption());
    if (snap.payCode.empty()) snap.payCode = snap.id;
    return snap;
}

void Reporting::ReportClosedPayment(PayMeans means, const PaymentSnapshot& snap) {
    const MeansRule& rule = RuleOf(means);
    Station& s = station();
    const std::string fileName = StoredReportName(means, snap);
    const std::optional<std::string> stored = StoredReport(means, snap);
    // The stored form is on disk before anything waits: a station stopped from here on finds it
    // waiting at its next start and files it.
    std::optional<fs::path> waitingFile;
    if (stored)
        waitingFile =
            KeepWaiting(store_.waitingName(fileName, s.loop().now()), *stored, rule.procedure);
    bool online = false;
    s.guard(rule.procedure,
            [&] { online = s.server().ReconnectBeforeSend(s.server().Winsock1(), 1.0); });
    if (online) {
        SendUnderWatchdog(means, snap, fileName, stored, std::move(waitingFile));
        timerCheckPayInfo_->setEnabled(true);
        return;
    }
    FileStoredForm(fileName, stored, waitingFile, rule.procedure, 0);
}

void Reporting::LogFailure(std::string_view source, std::string_view what) {
    station().AddList3Debug(" -1 " + std::string(source) + " " + std::string(what));
    station().WrErrLog(-1, source, " " + std::string(what));
}

}  // namespace ps
