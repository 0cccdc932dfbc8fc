#include "reporting/reporting.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <limits>
#include <utility>

#include "cash/cash.h"
#include "core/conversions.h"
#include "core/file_sync.h"
#include "core/text_file.h"
#include "ipass/ipass.h"
#include "platform/text_codec.h"
#include "printing/printing.h"
#include "server/server_link.h"
#include "station/payment_logs.h"
#include "station/station.h"
#include "tickets/tickets.h"
#include "ui/customer_interface.h"

namespace ps {
namespace {

// A report's payment as it stands now that more money came in: what it took, and what it owes.
PaymentSnapshot WithMoneyOf(PaymentSnapshot snap, const PaymentSnapshot& now) {
    snap.paidAll = now.paidAll;
    snap.owes = now.owes;
    return snap;
}

namespace fs = std::filesystem;

// What sets the means of payment apart in the one report skeleton.
struct MeansRule {
    PayMeans means;
    std::string_view procedure;
    // Card means gate on the caption of Lab_ID and file their stored report under it; cash and
    // discount gate on gPayCode and file under it.
    bool namedById;
    // Cash: the offline path releases a ticket card still held by the intake module or the slot.
    bool releasesTicketCard;
    // Discount: waits 1 s after the send (the acknowledgement usually comes meanwhile) instead of
    // switching the watchdog timer on.
    bool waitsAfterSend;
};

constexpr std::array<MeansRule, 6> kMeansRules = {{
    {PayMeans::Cash, "SendPayInfoCash", false, true, false},
    {PayMeans::Discount, "SendPayInfoDiscount", false, false, true},
    {PayMeans::IPass, "SendPayInfoIPass", true, false, false},
    {PayMeans::EasyCard, "SendPayInfoEasyCard", true, false, false},
    {PayMeans::TWPay, "SendPayInfoTWPay", true, false, false},
    {PayMeans::CreditCard, "SendPayInfoCreditCard", true, false, false},
}};

bool IsCardMeans(PayMeans means) {
    return means == PayMeans::IPass || means == PayMeans::EasyCard || means == PayMeans::TWPay ||
           means == PayMeans::CreditCard;
}

const MeansRule& RuleOf(PayMeans means) {
    for (const auto& r : kMeansRules) {
        if (r.means == means) return r;
    }
    return kMeansRules[0];
}

constexpr int16_t kAckTicks = 3;
// Ticks the single resend is given for its acknowledgement before the report is filed in ReSend.
constexpr int kTicksAfterResend = 3;
// From its first send, how long a live report filed unanswered still counts a late acknowledgement
// as its own: the car park answers within a minute, and the replay holds the copy back till then.
constexpr int64_t kLateAckWindowMs = 60000;

// A payment a stopped station left still taking money: the cash takes it back once the devices
// are open. A credit-card sale out beside its cash does not keep it from that: the terminal may
// still answer, and its result is credited to the payment on the screen as any result is. A sale
// alone is no money: its payment is not taken back.
bool StillTakingMoney(const OpenPayment& p) {
    // A note's message the stopped station had made and not yet sent (it waited for the link) is
    // its money all the same: the cash sends it once the link is up, before the payment is taken
    // back.
    const bool onlyMoneyPending =
        std::none_of(p.pendingMessages.begin(), p.pendingMessages.end(),
                     [](const std::string& m) { return m.starts_with("TW_Pay_RS_Result?"); });
    // A credit-card sale or a Taiwan Pay order out beside the payment's own cash does not keep
    // that cash from being taken back (the request stays uncertain); a request alone does.
    const bool requestAllows =
        !p.inFlight || ((p.inFlight->means == PayMeans::CreditCard ||
                         p.inFlight->means == PayMeans::TWPay) &&
                        p.snap.paidAll > p.snap.paidEarlier);
    // Money owed back to the driver after the close is no money the payment still takes.
    return !p.recovered && p.report == OpenPayment::Report::None && !p.paidInFull() &&
           requestAllows && onlyMoneyPending && p.changeAsked < 0 && p.lateOwed <= 0;
}

constexpr std::string_view kWatchdog = "Timer_CheckPayInfo_Timer";
constexpr std::string_view kOnlineLost = "主機連線有錯誤\r\n";
constexpr std::string_view kOfflineStored = "主機連線有錯誤\r\n系統將會自動重送您的繳費資訊";

}  // namespace

Reporting::Reporting(Station& station)
    : Subsystem(station),
      store_(station.home()),
      payOpen_(station.home()),
      timerCheckPayInfo_(station.loop().createTimer("Timer_CheckPayInfo")) {
    payOpen_.stampWith([&loop = station.loop()] { return loop.bootTime(); });
    timerCheckPayInfo_->setInterval(1000);
    timerCheckPayInfo_->onTick(
        station.guarded(std::string(kWatchdog), [this] { Timer_CheckPayInfo_Timer(); }));
    timerCheckPayInfo_->setEnabled(true);
}

Reporting::~Reporting() = default;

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
    std::optional<Claimed> outer = std::exchange(
        claimed_, means == PayMeans::Cash ? std::optional<Claimed>(Claimed{snap, stored, waitingFile})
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
    LogFailure(procedure, kept.error + " (" + stored + ")");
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
                                  std::string(field) + ": " + clean);
    }
    return clean;
}

void Reporting::SendUnderWatchdog(PayMeans means, const PaymentSnapshot& snap,
                                  const std::string& fileName,
                                  const std::optional<std::string>& stored,
                                  std::optional<fs::path> waitingFile) {
    Station& s = station();
    // Every report keeps its own wait: one still waiting is neither filed nor answered by this
    // one going out.
    s.state().mPayInfoAck = false;
    gPayInfoWait = kAckTicks;
    gPayInfoMsg = LiveReport(means, snap);
    LiveWait w;
    w.seq = ++liveSeq_;
    w.message = gPayInfoMsg;
    w.name = fileName;
    w.stored = stored;
    w.means = means;
    w.snap = snap;
    w.waitingFile = std::move(waitingFile);
    w.wait = kAckTicks;
    w.sentMs = s.loop().monotonicMs();
    live_.push_back(std::move(w));
    const uint64_t seq = liveSeq_;
    bool sent = false;
    s.guard(RuleOf(means).procedure,
            [&] { sent = s.server().SendServerText(s.server().Winsock1(), gPayInfoMsg); });
    if (sent) SentLive(seq);
}

void Reporting::SentLive(uint64_t seq) {
    LiveWait* w = FindLive(seq);
    if (!w) return;
    Station& s = station();
    w->unanswered.push_back({s.server().Winsock1Connection()});
    w->lastSendMs = s.loop().monotonicMs();
}

bool Reporting::Answerable(const LiveWait::Sent& sent) {
    ServerLink& link = station().server();
    return sent.connection == link.Winsock1Connection() &&
           link.Winsock1().state() == kSockConnected;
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

Reporting::LiveWait* Reporting::FindLive(uint64_t seq) {
    for (auto& w : live_) {
        if (w.seq == seq) return &w;
    }
    return nullptr;
}

bool Reporting::LiveReportWaiting() const {
    return std::any_of(live_.begin(), live_.end(),
                       [](const LiveWait& w) { return !w.filed && !w.answered; });
}

void Reporting::Timer_CheckPayInfo_Timer() {
    if (journalDown_ || !heldReports_.empty()) WriteHeldRecords();
    if (leftWaitingCopies_) RecoverLeftWaitingCopies();
    // A tick that comes round inside the reconnect wait of the one before is left out.
    if (inWatchdog_) return;
    inWatchdog_ = true;
    struct Leave {
        bool& flag;
        ~Leave() { flag = false; }
    } leave{inWatchdog_};

    Station& s = station();
    const int64_t now = s.loop().monotonicMs();
    // An acknowledgement that set the flag without telling the reports still ends the wait of
    // the oldest.
    if (s.state().mPayInfoAck) {
        for (const auto& w : live_) {
            if (w.filed || w.answered) continue;
            ReportAnswered(w.seq);
            break;
        }
        s.state().mPayInfoAck = !LiveReportWaiting();
    }
    // A filed report's minute is over: from now on it is the replay's. An answered one goes
    // once its resend is answered too, or a minute after its last send.
    std::erase_if(live_, [&](const LiveWait& w) {
        if (w.answered)
            return std::none_of(w.unanswered.begin(), w.unanswered.end(),
                                [&](const LiveWait::Sent& x) { return Answerable(x); }) ||
                   now >= w.lastSendMs + kLateAckWindowMs;
        return w.filed && now >= w.sentMs + kLateAckWindowMs;
    });

    const int16_t armedOutside = gPayInfoWait;
    std::vector<uint64_t> order;
    for (const auto& w : live_) {
        if (!w.filed && !w.answered) order.push_back(w.seq);
    }
    TcpSocket& sock = s.server().Winsock1();
    bool reconnectTried = false;
    for (const uint64_t seq : order) {
        LiveWait* w = FindLive(seq);
        if (!w || w->filed || w->answered) continue;
        if (w->resent) {
            if (++w->ticksAfterResend >= kTicksAfterResend)
                FileUnanswered(seq, "no acknowledgement after the resend");
            continue;
        }
        if (w->wait > 0) --w->wait;
        if (w->wait > 0) continue;
        // Its third tick without an answer: resent once, on a link brought up first if need be
        // (one reconnect a tick serves every report due).
        if (sock.state() != kSockConnected) {
            if (reconnectTried) {
                w->wait = kAckTicks;
                continue;
            }
            reconnectTried = true;
            bool up = false;
            s.guard(kWatchdog, [&] { up = s.server().ReconnectBeforeSend(sock, 1.0); });
            // The wait ran other handlers: the report may have been answered meanwhile.
            w = FindLive(seq);
            if (!w || w->filed || w->answered || w->resent) continue;
            if (!up) {
                w->wait = kAckTicks;
                continue;
            }
        }
        w->resent = true;
        w->ticksAfterResend = 0;
        const std::string message = w->message;
        bool sent = false;
        s.guard(kWatchdog, [&] { sent = s.server().SendServerText(sock, message); });
        if (sent) SentLive(seq);
    }
    // The countdown the station shows is the newest report's still counting; one armed from
    // outside with no report counts down and sends nothing.
    gPayInfoWait = armedOutside > 0 ? static_cast<int16_t>(armedOutside - 1) : int16_t{0};
    for (auto it = live_.rbegin(); it != live_.rend(); ++it) {
        if (it->filed || it->answered || it->resent) continue;
        gPayInfoWait = it->wait;
        break;
    }
}

void Reporting::FileUnanswered(uint64_t seq, std::string_view why) {
    LiveWait* w = FindLive(seq);
    if (!w || w->filed || w->answered) return;
    station().AddList3Debug(" " + std::string(kWatchdog) + " " + std::string(why) + ": " +
                            w->message);
    w->filed = true;
    w->journalName =
        w->waitingFile && WaitingInJournal(*w->waitingFile) ? open_->waitingName : std::string();
    const std::string name = w->name;
    const std::optional<std::string> stored = w->stored;
    const std::optional<fs::path> waitingFile = w->waitingFile;
    const auto filed = FileStoredForm(name, stored, waitingFile, kWatchdog, seq);
    if ((w = FindLive(seq))) w->filedFile = filed;
}

void Reporting::ReportAnswered(uint64_t seq) {
    Station& s = station();
    LiveWait* found = FindLive(seq);
    if (!found || found->answered) return;
    found->answered = true;
    const LiveWait w = *found;
    // Past its minute the replay may have sent it already: it stays for the replay's own answer.
    if (w.filed && s.loop().monotonicMs() >= w.sentMs + kLateAckWindowMs) return;
    if (!w.filed) {
        if (w.waitingFile) DropWaitingCopy(*w.waitingFile, "PayInfoAcknowledged", true);
        return;
    }
    // Filed unanswered and acknowledged late, within its minute: the filed copy is taken back
    // before the replay sends it (the replay holds it back until the minute is over).
    if (w.filedFile) {
        std::error_code ec;
        if (!fs::remove(*w.filedFile, ec)) {
            if (ec)
                LogFailure("PayInfoAcknowledged",
                           "cannot remove " + w.filedFile->string() + ": " + ec.message());
            return;
        }
        // The journal no longer names a stored copy, so a restart looks for none.
        if (open_ && !w.journalName.empty() && open_->waitingName == w.journalName) {
            open_->waitingName.clear();
            KeepOpenPayment();
        }
    } else {
        // Held in memory: it goes from there, and its waiting copy with it.
        const auto held = std::find_if(heldReports_.begin(), heldReports_.end(),
                                       [&](const HeldReport& h) { return h.liveSeq == seq; });
        if (held == heldReports_.end()) return;
        HeldReportDelivered(held->id);
    }
    s.AddList3Debug(" PayInfoAcknowledged late, its filed copy taken back: " + w.message);
}

std::optional<fs::path> Reporting::FileStoredForm(const std::string& name,
                                                  const std::optional<std::string>& stored,
                                                  const std::optional<fs::path>& waitingFile,
                                                  std::string_view source, uint64_t liveSeq) {
    if (!stored) return std::nullopt;
    if (auto filed = TryFile(name, *stored, waitingFile)) {
        WritableAgain(store_.folder());
        return filed;
    }
    // The report goes into the log in full, so an operator can still hand it to the server; it
    // is kept in memory and goes out by the replay, and into ReSend as soon as the disk takes it.
    LogFailure("WrReSend", std::string(source) + ": cannot file in " + store_.folder().string() +
                               ", kept in memory (" + *stored + ")");
    CannotWrite(store_.folder(), "cannot write " + store_.folder().string());
    Hold(name, *stored, waitingFile, liveSeq);
    return std::nullopt;
}

std::optional<fs::path> Reporting::TryFile(const std::string& name, const std::string& text,
                                           const std::optional<fs::path>& waitingFile) {
    Station& s = station();
    std::error_code ec;
    if (waitingFile && WaitingInJournal(*waitingFile)) {
        // Filed under the name the journal gave it, so a restart finds it there and files it
        // no second time.
        const auto filed = store_.storeAs(open_->waitingName, journalCopy_);
        if (!filed) return std::nullopt;
        DropWaitingCopy(*waitingFile, "ReSend", false);
        return filed.file;
    }
    const bool copyOnDisk = waitingFile && fs::exists(*waitingFile, ec);
    if (copyOnDisk) {
        if (const auto moved = store_.moveToReSend(*waitingFile, s.loop().now())) return moved.file;
    }
    const auto filed = store_.store(name, text, s.loop().now());
    if (!filed) return std::nullopt;
    // A waiting copy that would not move goes now the report is filed; one that will not go is
    // filed again by a restart, which the car park takes as the same payment.
    if (copyOnDisk) store_.discard(*waitingFile);
    return filed.file;
}

void Reporting::Hold(const std::string& name, const std::string& text,
                     const std::optional<fs::path>& waitingFile, uint64_t liveSeq) {
    heldReports_.push_back({++heldSeq_, name, text, waitingFile, liveSeq});
}

std::vector<Reporting::HeldCopy> Reporting::HeldForReplay() const {
    std::vector<HeldCopy> out;
    for (const auto& h : heldReports_) {
        // A live report filed in its minute waits for a late acknowledgement first.
        const bool inItsMinute =
            h.liveSeq != 0 && std::any_of(live_.begin(), live_.end(), [&](const LiveWait& w) {
                return w.seq == h.liveSeq && w.filed && !w.answered;
            });
        // A change message goes after its payment's report, and while its journal can say so.
        const bool waits =
            h.change && ((h.journaled && journalDown_) || ReportPendingFor(h.payment));
        if (!inItsMinute && !waits) out.push_back({h.id, h.text});
    }
    return out;
}

void Reporting::HeldReportDelivered(uint64_t id) {
    const auto it = std::find_if(heldReports_.begin(), heldReports_.end(),
                                 [&](const HeldReport& h) { return h.id == id; });
    if (it == heldReports_.end()) {
        // Filed while its replay from memory waited for the answer: the car park has it, and
        // the filed copy goes, so it is not replayed a second time.
        if (const auto f = filedHeld_.find(id); f != filedHeld_.end()) {
            const fs::path file = f->second;
            filedHeld_.erase(f);
            std::error_code ec;
            if (fs::exists(file, ec)) {
                const std::string error = store_.discard(file);
                if (!error.empty()) LogFailure("ReSend", error);
                station().AddList3Debug(" ReSend held report delivered from memory after it was "
                                        "filed, its filed copy taken back: " + file.filename().string());
            }
        }
        return;
    }
    const HeldReport h = std::move(*it);
    heldReports_.erase(it);
    station().AddList3Debug(" ReSend held report delivered from memory: " + h.text);
    HeldChangeOut(h);
    if (!h.waitingFile) return;
    std::error_code ec;
    if (WaitingInJournal(*h.waitingFile)) {
        DropWaitingCopy(*h.waitingFile, "ReSend", true);
    } else if (fs::exists(*h.waitingFile, ec)) {
        // Left when it cannot go: a restart files it again, which the car park takes as the
        // same payment.
        store_.discard(*h.waitingFile);
    }
}

void Reporting::CannotWrite(const fs::path& folder, std::string_view what) {
    if (std::find(unwritable_.begin(), unwritable_.end(), folder) != unwritable_.end()) return;
    unwritable_.push_back(folder);
    Station& s = station();
    const std::string line = folder.filename().string() + " cannot be written (" +
                             std::string(what) +
                             "): payment reports are kept in memory and sent from there until it "
                             "can be written";
    s.platform().consoleLine("paystation: " + line);
    s.AddList3Debug(" -1 ReSend " + line);
    s.WrErrLog(-1, "ReSend", " " + line);
}

void Reporting::WritableAgain(const fs::path& folder) {
    const auto it = std::find(unwritable_.begin(), unwritable_.end(), folder);
    if (it == unwritable_.end()) return;
    unwritable_.erase(it);
    Station& s = station();
    const std::string line = folder.filename().string() + " can be written again";
    s.platform().consoleLine("paystation: " + line);
    s.AddList3Debug(" -1 ReSend " + line);
    s.WrErrLog(-1, "ReSend", " " + line);
}

bool Reporting::MoveWaitingToReSend(const fs::path& waiting, std::string_view source,
                                    fs::path* filedAs) {
    if (WaitingInJournal(waiting)) {
        // Filed under the name the journal gave it, so a restart finds it there and files it
        // no second time.
        const auto filed = store_.storeAs(open_->waitingName, journalCopy_);
        if (!filed) {
            LogFailure(source, filed.error + " (" + journalCopy_ + ")");
            return false;
        }
        if (filedAs) *filedAs = filed.file;
        DropWaitingCopy(waiting, source, false);
        return true;
    }
    const auto moved = store_.moveToReSend(waiting, station().loop().now());
    if (!moved) LogFailure(source, moved.error);
    if (moved && filedAs) *filedAs = moved.file;
    return static_cast<bool>(moved);
}

bool Reporting::HeldFromReplay(const fs::path& file) {
    const int64_t now = station().loop().monotonicMs();
    return std::any_of(live_.begin(), live_.end(), [&](const LiveWait& w) {
        return w.filed && !w.answered && w.filedFile &&
               file.filename() == w.filedFile->filename() && now < w.sentMs + kLateAckWindowMs;
    });
}

bool Reporting::WrReSend(const std::string& fileName, const std::string& text, bool hold) {
    const auto stored = store_.store(fileName, text, station().loop().now());
    if (stored) {
        WritableAgain(store_.folder());
        return true;
    }
    // The report goes into the log in full, so an operator can still hand it to the server.
    LogFailure("WrReSend", stored.error + " (" + text + ")");
    if (fileName.empty()) return false;
    CannotWrite(store_.folder(), stored.error);
    if (hold) Hold(fileName, text, std::nullopt, 0);
    return false;
}

bool Reporting::SendChangeMessage(const std::string& message, std::string_view source,
                                  const std::string& id) {
    Station& s = station();
    ServerLink& link = s.server();
    // While its payment's report goes by the replay, the change message follows it there. One
    // of the open payment goes only while the journal can say so: a restart would otherwise send
    // it again from the journal's record of the change.
    const bool unjournaled =
        journalDown_ && open_ && !id.empty() && (open_->snap.id == id || open_->snap.payCode == id);
    const bool stored = !unjournaled && ReportStoredFor(id);
    if (!unjournaled && !stored && link.SendServerText(link.Winsock1(), message)) return true;
    const bool linkUp = link.Winsock1().state() == kSockConnected;
    const std::string why = !linkUp       ? " not sent, link down: "
                            : unjournaled ? " not sent yet, the journal cannot be written: "
                            : stored      ? " not sent yet, its payment's report goes first: "
                                          : " not sent, link down: ";
    s.AddList3Debug(" -5 " + std::string(source) + " change message kept: " + message);
    s.WrErrLog(-5, source, why + message + " (kept, sent after its payment's report)");
    HoldChange(message, id);
    return false;
}

void Reporting::HoldChange(const std::string& message, const std::string& id) {
    Station& s = station();
    // A remote payout's message follows no report: it goes once the link is up.
    const std::string name = id.empty() ? "RemotePayCoin" : id;
    if (store_.store(name, message, s.loop().now())) {
        WritableAgain(store_.folder());
        return;
    }
    LogFailure("WrReSend", "change message: cannot file in " + store_.folder().string() +
                               ", kept in memory (" + message + ")");
    CannotWrite(store_.folder(), "cannot write " + store_.folder().string());
    HeldReport h{++heldSeq_, name, message, std::nullopt, 0};
    h.change = true;
    h.payment = id;
    // Its open payment keeps it on disk until it is filed or sent, so a stop does not lose it:
    // the journal's record of it replaces the act of sending it.
    if (open_ && !id.empty() && (open_->snap.id == id || open_->snap.payCode == id)) {
        h.journaled = true;
        open_->pendingMessages.push_back(message);
        if (open_->act && open_->act->kind == OutsideAct::Kind::ChangeMessage &&
            open_->act->text == message)
            open_->act.reset();
        KeepOpenPayment();
    }
    heldReports_.push_back(std::move(h));
}

void Reporting::HeldChangeOut(const HeldReport& h) {
    if (!h.change || !h.journaled || !open_) return;
    if (open_->snap.id != h.payment && open_->snap.payCode != h.payment) return;
    MessageDone(h.text);
}

void Reporting::FileJournaledChanges(OpenPayment& p) {
    std::erase_if(p.pendingMessages, [&](const std::string& m) {
        if (!ReSendStore::IsChangeMessage(m)) return false;
        const std::string id = ReSendStore::ChangeMessagePayment(m);
        if (store_.store(id.empty() ? "RemotePayCoin" : id, m, station().loop().now())) return true;
        LogFailure("RecoverOpenPayment", "change message: cannot file in " +
                                             store_.folder().string() + ", kept in memory (" + m +
                                             ")");
        CannotWrite(store_.folder(), "cannot write " + store_.folder().string());
        HeldReport h{++heldSeq_, id.empty() ? "RemotePayCoin" : id, m, std::nullopt, 0};
        h.change = true;
        h.payment = id;
        h.journaled = true;
        heldReports_.push_back(std::move(h));
        return false;
    });
}

bool Reporting::JournalKeepsHeldChange() {
    auto kept = [&] {
        return open_ &&
               std::any_of(open_->pendingMessages.begin(), open_->pendingMessages.end(),
                           [](const std::string& m) { return ReSendStore::IsChangeMessage(m); });
    };
    if (kept()) WriteHeldRecords();
    return kept();
}

bool Reporting::ReportStoredFor(const std::string& id) const {
    if (id.empty()) return false;
    for (const auto& h : heldReports_)
        if (!h.change && h.name == id) return true;
    for (const auto& f : store_.storedReports()) {
        if (!ReSendStore::NamedFor(f, id)) continue;
        const auto line = ReSendStore::ReadStoredLine(f);
        if (line.kind == ReSendStore::StoredLine::Kind::Message &&
            ReSendStore::IsChangeMessage(line.bytes))
            continue;
        return true;
    }
    return false;
}

bool Reporting::ReportPendingFor(const std::string& id) const {
    if (id.empty()) return false;
    auto of = [&](const std::string& name, const PaymentSnapshot& snap) {
        return name == id || snap.payCode == id || snap.id == id;
    };
    // Not reported yet, or its report under way.
    if (open_ && of({}, open_->snap) && open_->report != OpenPayment::Report::Filed) return true;
    if (claimed_ && of({}, claimed_->snap)) return true;
    for (const auto& w : live_)
        if (!w.answered && of(w.name, w.snap)) return true;
    // A copy left in ReSendWait after its report's answer (the folder would not let it go) is
    // no report still waiting: only the live waits above are.
    return ReportStoredFor(id);
}

void Reporting::PayInfoAcknowledged(uint64_t connection) {
    Station& s = station();
    // The oldest report with a send not yet answered on the connection the answer came in on is
    // the one answered. An answer to a report answered before (the car park answers its resend
    // too) is used up on it and settles no other report. A send on a connection that is gone was
    // never received or its answer went with the connection: an answer on a later connection is
    // not its, and the report stays unanswered for its resend or its filing.
    LiveWait* answered = nullptr;
    size_t at = 0;
    for (auto& w : live_) {
        const auto sent = std::find_if(w.unanswered.begin(), w.unanswered.end(),
                                       [&](const LiveWait::Sent& x) { return x.connection == connection; });
        if (sent == w.unanswered.end()) continue;
        answered = &w;
        at = static_cast<size_t>(sent - w.unanswered.begin());
        break;
    }
    if (answered) {
        answered->unanswered.erase(answered->unanswered.begin() + static_cast<std::ptrdiff_t>(at));
        ReportAnswered(answered->seq);
    } else if (!live_.empty()) {
        s.AddList3Debug(" -1 PayInfoAcknowledged answers no report still waiting");
    }
    s.state().mPayInfoAck = !LiveReportWaiting();
}

bool Reporting::WaitingInJournal(const fs::path& waiting) const {
    return open_ && open_->report == OpenPayment::Report::Waiting && !open_->waitingName.empty() &&
           waiting.filename() == open_->waitingName;
}

void Reporting::DropWaitingCopy(const fs::path& waiting, std::string_view source,
                                bool acknowledged) {
    if (WaitingInJournal(waiting)) {
        // The wait is over: the next record says so, which is all the copy in the journal needs.
        open_->report = OpenPayment::Report::Filed;
        if (acknowledged) open_->waitingName.clear();
        journalCopy_.clear();
        KeepOpenPayment();
        return;
    }
    const std::string error = store_.discard(waiting);
    if (!error.empty()) LogFailure(source, error);
}

bool Reporting::WaitingCopyOutOfJournal() {
    if (!open_ || open_->report != OpenPayment::Report::Waiting) return true;
    // The payment leaves the journal while its report still waits: the stored form gets a
    // waiting copy of its own, as a report with no open payment has.
    if (const auto kept = store_.keepWaitingAs(open_->waitingName, journalCopy_); !kept) {
        LogFailure("PayOpen", kept.error + " (" + journalCopy_ + ")");
        return false;
    }
    open_->report = OpenPayment::Report::Filed;
    journalCopy_.clear();
    return true;
}

std::vector<fs::path> Reporting::StoredReports() const {
    return store_.storedReports();
}

void Reporting::RecoverPendingReports() {
    store_.removeLeftovers();
    startedAt_ = fs::file_time_type::clock::now();
    // A waiting folder the start cannot list (not a folder now, unreadable) may still hold the
    // copies of reports the stopped station never had acknowledged: looked for again later.
    std::error_code ec;
    leftWaitingCopies_ = !fs::is_directory(store_.waitingFolder(), ec);
    for (const auto& waiting : store_.waitingReports()) {
        if (!MoveWaitingToReSend(waiting, "RecoverPendingReports")) leftWaitingCopies_ = true;
    }
}

void Reporting::RecoverLeftWaitingCopies() {
    if (!leftWaitingCopies_) return;
    std::error_code ec;
    if (!fs::is_directory(store_.waitingFolder(), ec)) return;
    auto ours = [&](const fs::path& file) {
        // A copy this run made waits for its own report's answer or filing.
        if (WaitingInJournal(file)) return true;
        for (const auto& w : live_)
            if (w.waitingFile && w.waitingFile->filename() == file.filename()) return true;
        for (const auto& h : heldReports_)
            if (h.waitingFile && h.waitingFile->filename() == file.filename()) return true;
        std::error_code timeEc;
        const auto written = fs::last_write_time(file, timeEc);
        return timeEc || written >= startedAt_;
    };
    bool left = false;
    for (const auto& waiting : store_.waitingReports()) {
        if (ours(waiting)) continue;
        if (MoveWaitingToReSend(waiting, "RecoverPendingReports")) {
            station().AddList3Debug(" RecoverPendingReports a report left waiting by the last "
                                    "run filed in ReSend: " + waiting.filename().string());
        } else {
            left = true;
        }
    }
    leftWaitingCopies_ = left;
}

bool Reporting::PaymentCredited(PayMeans means, const std::string& message,
                                std::optional<OutsideAct> act, bool paidBack) {
    Station& s = station();
    PaymentSnapshot snap = TakeSnapshot(means, {});
    snap.id = Clean("PaymentCredited", "Lab_ID", s.screen()["Lab_ID"].caption());
    // Back at idle the money's message goes under the last payment's id: so does what is
    // written down of it.
    const bool onScreen = snap.id.find_first_not_of(' ') != std::string::npos;
    if (!onScreen) snap.id = Clean("PaymentCredited", "Lab_ID", s.cash().TransactionId());
    if (snap.payCode.empty()) snap.payCode = snap.id;
    // The report's gate is open again only for a new payment (the claim of a report shuts it).
    const bool gateOpen = !s.screen()["Lab_ID"].tag().empty();
    if (open_ && (open_->snap.payCode != snap.payCode ||
                  (gateOpen && open_->report != OpenPayment::Report::None)))
        LeaveOpenPayment("PaymentCredited");
    openedAtStart_ = false;
    // A card or Taiwan Pay amount is what was due, taken to the dollar: no change is owed for it
    // (the card flows zero the fee caption, which would make it look owed). Beside cash of the
    // payment the fee stays, and what the two took beyond it is owed.
    const bool card = IsCardMeans(means);
    const bool besideCash =
        card && int64_t{snap.paidAll} - snap.paidEarlier > CardMoney(means, snap);
    // Money after a card alone paid the payment on the screen: the fee is what the card paid up
    // to, not the zeroed caption.
    int fee = snap.fee;
    if (!card && onScreen && fee == 0 && paidByCardAt_ && paidByCardAt_->payCode == snap.payCode)
        fee = paidByCardAt_->changeOwed;
    const int owed = card && !besideCash ? 0 : std::max(0, snap.paidAll - fee);
    if (card && !besideCash) paidByCardAt_ = Settled{snap.payCode, snap.paidAll};
    // The credit ends the request that took it, in the same write.
    if (open_ && open_->inFlight && open_->inFlight->means == means) open_->inFlight.reset();
    if (card) openedForCard_ = false;
    // Money after the change was worked out: the completion has run, or the payment is settled
    // and gone. It is not reported again, and no device will pay it back: it is change owed and
    // not paid, written down at once.
    lateOwed_ = 0;
    // Money of no payment (an empty number) is not paid back: it is written down, as it stands.
    if (snap.id.empty()) paidBack = false;
    // A completion set to run and not yet begun works the change out from the captions, this
    // money in them, and pays it: the money is no late money, and the payment's change is owed
    // again, not yet asked, until that completion settles it. A device still paying the change
    // it was handed keeps it: the money is late then.
    const bool completionToCome =
        !card && onScreen && s.cash().CompletionToCome() &&
        !(open_ && open_->snap.payCode == snap.payCode && open_->changeAsked > 0 &&
          !open_->changeSettled);
    // The completion to come pays this money with the change: owed again, the report's stored
    // form carrying it, the journal keeping the payment until that completion settles it.
    auto owedToTheCompletion = [&] {
        open_->changeOwed = std::max(owed, open_->changeOwed);
        open_->changeAsked = -1;
        open_->changePaid = -1;
        open_->shortRecorded = false;
        open_->changeSettled = false;
        StoredFormTakes(snap);
        if (!message.empty()) open_->pendingMessages.push_back(message);
        open_->act = std::move(act);
        KeepOpenPayment();
    };
    auto lateMoney = [&](int owedBefore) {
        lateOwed_ = paidBack ? std::max(0, owed - owedBefore) : 0;
        if (owed > owedBefore && !paidBack)
            s.cash().RecordChangeShortfallOf(
                snap.id, "PaymentCredited after the change was settled", owed - owedBefore, 0);
    };
    if (!open_ && !gateOpen && completionToCome) {
        // Reported and settled before the completion ran (the changer's last coin closes the
        // payment itself): kept on disk again, its report filed, until the completion settles
        // the change.
        open_.emplace();
        open_->snap = snap;
        open_->means = means;
        open_->report = OpenPayment::Report::Filed;
        owedToTheCompletion();
        return false;
    }
    if (!open_ && !gateOpen) {
        if (lastSettled_ && lastSettled_->payCode == snap.payCode && !card && !paidBack &&
            s.cash().Timer9().enabled()) {
            // Reported and settled with nothing owed (a changer deposit closes the payment as it
            // pays the fee), its completion still to run: the completion counts this money in its
            // change as it counts any taken before it runs, so it is owed as change, not written
            // down as short. The payment is kept on disk again, its report settled and its change
            // not, until the completion settles it.
            lastSettled_->changeOwed = std::max(owed, lastSettled_->changeOwed);
            open_.emplace();
            open_->snap = snap;
            open_->means = means;
            open_->report = OpenPayment::Report::Filed;
            open_->changeOwed = owed;
            StoredFormTakes(snap);
            if (!message.empty()) open_->pendingMessages.push_back(message);
            open_->act = std::move(act);
            KeepOpenPayment();
            return false;
        }
        if (lastSettled_ && lastSettled_->payCode == snap.payCode) {
            lateMoney(lastSettled_->changeOwed);
            lastSettled_->changeOwed = std::max(owed, lastSettled_->changeOwed);
            // The mark of what was owed at the change moves with it: a coin credited in this one's
            // waits, once the payment is kept open again, owes back only its own amount.
            if (owedAtChange_ && owedAtChange_->payCode == snap.payCode)
                owedAtChange_->changeOwed =
                    std::max(owedAtChange_->changeOwed, lastSettled_->changeOwed);
        } else {
            // Its report went out before it had money (the countdown ran out): the coin message
            // carries it, and the payment is never opened again to be reported a second time.
            LogFailure("PaymentCredited",
                       "money after the payment was reported, not reported again: " + snap.id +
                           " paid " + std::to_string(snap.paidAll));
            lateMoney(0);
            lastSettled_ = Settled{snap.payCode, owed};
        }
        if (paidBack && lateOwed_ > 0) {
            // Owed back by the changer: the payment is kept on disk again, its report settled,
            // until the payback settles it, so a restart finds it and writes it down.
            open_.emplace();
            open_->snap = snap;
            open_->means = means;
            open_->report = OpenPayment::Report::Filed;
            open_->changeOwed = owed;
            open_->changeSettled = true;
            open_->lateOwed = lateOwed_;
            if (!message.empty()) open_->pendingMessages.push_back(message);
            open_->act = std::move(act);
            KeepOpenPayment();
        }
        return true;
    }
    if (open_ && completionToCome && (open_->changeAsked >= 0 || open_->changeSettled)) {
        owedToTheCompletion();
        return false;
    }
    if (open_ && (open_->changeAsked >= 0 || open_->changeSettled)) {
        const int before = OwedAtChange(*open_);
        if (!card) lateMoney(before);
        owedAtChange_ = Settled{open_->snap.payCode, std::max(owed, before)};
        open_->changeOwed = std::max(owed, open_->changeOwed);
        if (paidBack && !card) open_->lateOwed += lateOwed_;
        if (!message.empty()) open_->pendingMessages.push_back(message);
        open_->act = std::move(act);
        KeepOpenPayment();
        return true;
    }
    if (!open_) open_.emplace();
    openedForCard_ = false;
    if (open_->report == OpenPayment::Report::None) {
        open_->snap = snap;
        open_->means = means;
    } else if (!card) {
        StoredFormTakes(snap);
    }
    open_->changeOwed = card && !besideCash ? open_->changeOwed : owed;
    // Beside cash the completion that follows settles the change, money taken meanwhile too.
    if (card && !besideCash && open_->changeAsked < 0 && open_->changeOwed <= 0)
        open_->changeSettled = true;
    if (!message.empty()) open_->pendingMessages.push_back(message);
    open_->act = std::move(act);
    KeepOpenPayment();
    return false;
}

void Reporting::StoredFormTakes(const PaymentSnapshot& now) {
    Station& s = station();
    FiledOfflineTakes(now);
    ClaimedTakes(now);
    if (open_ && open_->report == OpenPayment::Report::Waiting &&
        open_->means == PayMeans::Cash && open_->snap.payCode == now.payCode &&
        now.paidAll > open_->snap.paidAll) {
        // The journal's record is the copy: its next record carries the money, and a restart
        // files the report from it.
        const PaymentSnapshot taken = WithMoneyOf(open_->snap, now);
        const auto before = StoredReport(open_->means, open_->snap);
        const auto after = StoredReport(open_->means, taken);
        if (before && after && journalCopy_ == *before) {
            journalCopy_ = *after;
            open_->snap = taken;
            for (auto& h : heldReports_)
                if (h.text == *before) h.text = *after;
            s.AddList3Debug(" PaymentCredited money after the report went out, its stored form "
                            "now carries it: " + *after);
        }
    }
    for (auto& w : live_) {
        if (w.answered || !w.stored || w.means != PayMeans::Cash ||
            w.snap.payCode != now.payCode || now.paidAll <= w.snap.paidAll)
            continue;
        const PaymentSnapshot taken = WithMoneyOf(w.snap, now);
        const auto after = StoredReport(w.means, taken);
        if (!after) continue;
        const std::string before = *w.stored;
        w.snap = taken;
        w.stored = *after;
        std::error_code ec;
        if (w.waitingFile && WaitingInJournal(*w.waitingFile)) {
            // Its copy is the journal's, brought up to date above.
        } else if (!w.filed && w.waitingFile && fs::exists(*w.waitingFile, ec)) {
            if (const auto kept = store_.keepWaitingAs(w.waitingFile->filename().string(), *after);
                !kept)
                LogFailure("PaymentCredited", kept.error + " (" + *after + ")");
        } else if (w.filed && w.filedFile && fs::exists(*w.filedFile, ec) &&
                   HeldFromReplay(*w.filedFile)) {
            // Filed in its minute, held from the replay until then: rewritten in place.
            if (const auto kept = store_.storeAs(w.filedFile->filename().string(), *after); !kept)
                LogFailure("PaymentCredited", kept.error + " (" + *after + ")");
        }
        for (auto& h : heldReports_)
            if (h.liveSeq == w.seq || h.text == before) h.text = *after;
        s.AddList3Debug(" PaymentCredited money after the report went out, its stored form "
                        "now carries it: " + *after);
    }
}

void Reporting::ClaimedTakes(const PaymentSnapshot& now) {
    if (!claimed_ || !claimed_->stored || claimed_->snap.payCode != now.payCode ||
        now.paidAll <= claimed_->snap.paidAll)
        return;
    Claimed& c = *claimed_;
    const PaymentSnapshot taken = WithMoneyOf(c.snap, now);
    const auto after = StoredReport(PayMeans::Cash, taken);
    if (!after) return;
    std::error_code ec;
    if (c.waitingFile && !WaitingInJournal(*c.waitingFile) && fs::exists(*c.waitingFile, ec)) {
        // Its copy in ReSendWait carries the money too (the journal's is brought up to date
        // with the open payment).
        if (const auto kept = store_.keepWaitingAs(c.waitingFile->filename().string(), *after);
            !kept)
            LogFailure("PaymentCredited", kept.error + " (" + *after + ")");
    }
    c.snap = taken;
    c.stored = *after;
    station().AddList3Debug(" PaymentCredited money while its report waited for the link, the "
                            "report now carries it: " + *after);
}

void Reporting::FiledOfflineTakes(const PaymentSnapshot& now) {
    if (!filedOffline_ || filedOffline_->snap.payCode != now.payCode ||
        now.paidAll <= filedOffline_->snap.paidAll)
        return;
    FiledOffline& f = *filedOffline_;
    const PaymentSnapshot taken = WithMoneyOf(f.snap, now);
    const auto after = StoredReport(PayMeans::Cash, taken);
    if (!after) return;
    Station& s = station();
    if (f.heldId != 0) {
        const auto held = std::find_if(heldReports_.begin(), heldReports_.end(),
                                       [&](const HeldReport& h) { return h.id == f.heldId; });
        if (held != heldReports_.end()) {
            // Its waiting copy is what goes into ReSend once the disk takes it: it carries the
            // money too, or goes.
            std::error_code ec;
            if (held->waitingFile && !WaitingInJournal(*held->waitingFile) &&
                fs::exists(*held->waitingFile, ec)) {
                const std::string name = held->waitingFile->filename().string();
                if (const auto kept = store_.keepWaitingAs(name, *after); !kept) {
                    LogFailure("PaymentCredited", kept.error + " (" + *after + ")");
                    if (store_.discard(*held->waitingFile).empty()) held->waitingFile.reset();
                }
            }
            // A new id: should the old text be out for its answer right now, that answer is
            // not taken for this one, which still goes.
            held->text = *after;
            held->id = ++heldSeq_;
            f.heldId = held->id;
            f.snap = taken;
            s.AddList3Debug(" PaymentCredited money after the report was held, its held copy "
                            "now carries it: " + *after);
            return;
        }
        // Filed since, when the disk took it again.
        if (const auto filed = filedHeld_.find(f.heldId); filed != filedHeld_.end())
            f.file = filed->second;
        f.heldId = 0;
    }
    std::error_code ec;
    if (!f.file || !fs::exists(*f.file, ec)) return;  // the car park has it already
    // Filed anew and the old copy removed, never rewritten in place: a replay of the old copy
    // that is out for its answer right now takes only the old copy away.
    const auto filed = store_.store(f.name, *after, s.loop().now());
    if (!filed) {
        LogFailure("PaymentCredited", filed.error + " (" + *after + ")");
        return;
    }
    if (const std::string error = store_.discard(*f.file); !error.empty())
        LogFailure("PaymentCredited", error);
    f.file = filed.file;
    f.snap = taken;
    s.AddList3Debug(" PaymentCredited money after the report was filed with the link down, its "
                    "filed copy now carries it: " + *after);
}

void Reporting::LeaveOpenPayment(std::string_view procedure) {
    if (!open_) return;
    const bool empty = openedAtStart_ && open_->report == OpenPayment::Report::None &&
                       !open_->inFlight && open_->pendingMessages.empty() && !open_->act;
    openedAtStart_ = false;
    resumable_ = false;
    if (!empty) {
        // Money of another payment: the one still open is kept in the error log as it stands.
        LogFailure(procedure, "open payment left unsettled: " + OpenPaymentLine(*open_));
        WaitingCopyOutOfJournal();
    }
    open_.reset();
}

bool Reporting::PaymentOpened() {
    Station& s = station();
    PaymentSnapshot snap = TakeSnapshot(PayMeans::Cash, {});
    snap.id = Clean("StartPay", "Lab_ID", s.screen()["Lab_ID"].caption());
    if (snap.payCode.empty()) snap.payCode = snap.id;
    paidByCardAt_.reset();
    filedOffline_.reset();
    // Another payment's card or Taiwan Pay request still out keeps the journal: its answer is
    // booked or written down for it, and this payment is written down at its first money.
    if (open_ && open_->inFlight && open_->snap.payCode != snap.payCode) return true;
    // The last payment's report waits with the journal as its only copy on disk (ReSendWait
    // would not take one): the journal is not given up for the next payment, which is refused
    // until the copy can be written elsewhere. So is the same code sent again: a payment
    // reported is over, and the fee opens one of its own.
    if (open_ && open_->report == OpenPayment::Report::Waiting && !WaitingCopyOutOfJournal())
        return false;
    // So it is while it keeps a change message that ReSend would not take.
    if (JournalKeepsHeldChange()) return false;
    if (open_ && (open_->snap.payCode != snap.payCode ||
                  open_->report != OpenPayment::Report::None || openedForCard_))
        LeaveOpenPayment("StartPay");
    // The same payment opened again with money in: it stays as it is on disk.
    if (open_ && !openedAtStart_) return true;
    open_.emplace();
    open_->snap = snap;
    open_->means = PayMeans::Cash;
    openedAtStart_ = true;
    openedForCard_ = false;
    // Without a sync of its own: a stopped station finds it in the file all the same, and the
    // record of its first money (or card request) makes it durable. A power cut before then
    // loses a payment with no money in it, and the acceptors it had switched on are off again
    // with the power.
    if (payOpen_.write(*open_, false)) return true;
    LogFailure("PayOpen",
               "cannot write " + payOpen_.file().string() + ": " + OpenPaymentLine(*open_));
    JournalFailed();
    open_.reset();
    openedAtStart_ = false;
    return false;
}

void Reporting::CoinBytesRead(const std::string& line, std::string_view bytes) {
    if (journalDown_ || bytes.empty()) return;
    if (!open_ && !LateCoinsOnDisk(line)) return;
    if (!payOpen_.writeRaw(line, bytes)) {
        LogFailure("PayOpen", "cannot write the bytes of " + line + ": " + BytesToHex(bytes));
        JournalFailed();
    }
}

bool Reporting::LateCoinsOnDisk(const std::string& line) {
    // Only a payment's coins need the disk: an idle line's noise costs no sync. A settled
    // payment's late coins do, as long as no other payment opened: the cash credits them to it.
    if (lateLines_.empty() &&
        (!settledRecord_ || settledRecord_->snap.id != station().cash().TransactionId() ||
         !payOpen_.write(*settledRecord_, false)))
        return false;
    if (std::find(lateLines_.begin(), lateLines_.end(), line) == lateLines_.end())
        lateLines_.push_back(line);
    return true;
}

void Reporting::NoteAccepting(const std::string& line, std::string_view what) {
    if (journalDown_) return;
    if (!payOpen_.writeRaw(line, what)) {
        LogFailure("PayOpen", "cannot write the note accepted on " + line);
        JournalFailed();
    }
}

void Reporting::CoinBytesTaking(const std::string& line) {
    payOpen_.rawTaken(line);
}

void Reporting::CoinBytesLeft(const std::string& line, const std::string& bytes) {
    payOpen_.rawInHand(line, bytes);
}

void Reporting::CoinBytesTaken(const std::string& line) {
    // The late coins handled: nothing of the settled payment is left to keep unless they opened
    // it again (their payback).
    if (std::erase(lateLines_, line) && lateLines_.empty() && !open_) {
        if (!payOpen_.remove()) LogFailure("PayOpen", "cannot remove " + payOpen_.file().string());
        return;
    }
    if (!payOpen_.rawSettled(line)) {
        LogFailure("PayOpen", "cannot write that the bytes of " + line + " were handled");
        JournalFailed();
    }
}

std::vector<std::pair<std::string, std::string>> Reporting::TakeRecoveredCoinBytes() {
    return std::exchange(recoveredRaw_, {});
}

void Reporting::CardRequestGoing(const CardIntent& intent) {
    Station& s = station();
    const std::string id = Clean("CardRequestGoing", "Lab_ID", s.screen()["Lab_ID"].caption());
    std::string payCode = Clean("CardRequestGoing", "gPayCode", s.state().gPayCode);
    if (payCode.empty()) payCode = id;
    if (open_ && open_->snap.payCode != payCode) LeaveOpenPayment("CardRequestGoing");
    if (open_ && open_->inFlight)
        CardRequestUncertain("CardRequestGoing", "another request went out before its answer");
    if (!open_) {
        open_.emplace();
        open_->snap = TakeSnapshot(intent.means, {});
        open_->snap.id = id;
        open_->snap.payCode = payCode;
        open_->means = intent.means;
        openedForCard_ = true;
        openedAtStart_ = false;
    }
    open_->inFlight = intent;
    KeepOpenPayment();
}

void Reporting::CardRequestAnswered(PayMeans means) {
    if (!open_ || !open_->inFlight || open_->inFlight->means != means) return;
    open_->inFlight.reset();
    if (openedForCard_) return DropEmptyOpenPayment();
    KeepOpenPayment();
}

void Reporting::CardRequestUncertain(std::string_view procedure, std::string_view why) {
    if (!open_ || !open_->inFlight) return;
    Station& s = station();
    const std::string text = CardIntentText(*open_);
    s.WrErrLog(-1, procedure,
               " uncertain: " + text + " (" + std::string(why) + "); not charged again");
    s.AddList3Debug(" -1 " + std::string(procedure) + " uncertain " + open_->snap.id);
    // Cash beside it may, with it, pass the fee: written down once the payment's cash is all in.
    givenUpBeside_ = GivenUp{open_->snap.payCode, *open_->inFlight};
    if (open_->report != OpenPayment::Report::None) ChangeIfChargedAtReport(procedure);
    CardRequestAnswered(open_->inFlight->means);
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

void Reporting::PaymentEndedWithoutMoney() {
    // Opened by "StartPay" and ended with nothing: nothing to keep.
    if (open_ && openedAtStart_ && !open_->inFlight && open_->report == OpenPayment::Report::None &&
        open_->pendingMessages.empty() && !open_->act) {
        openedAtStart_ = false;
        resumable_ = false;
        if (!payOpen_.remove()) LogFailure("PayOpen", "cannot remove " + payOpen_.file().string());
        open_.reset();
        return;
    }
    if (!open_ || !(openedForCard_ || openedAtStart_) || !open_->inFlight) return;
    CardRequestUncertain(RuleOf(open_->inFlight->means).procedure,
                         "its payment ended without money before the answer");
    if (open_ && openedAtStart_ && !open_->inFlight) PaymentEndedWithoutMoney();
}

void Reporting::DropEmptyOpenPayment() {
    openedForCard_ = false;
    if (!open_ || open_->inFlight) return;
    if (open_->report != OpenPayment::Report::None || !open_->pendingMessages.empty()) {
        KeepOpenPayment();
        return;
    }
    if (!payOpen_.remove()) LogFailure("PayOpen", "cannot remove " + payOpen_.file().string());
    open_.reset();
}

const CardIntent* Reporting::RecoveredCardIntent() const {
    return open_ && open_->recovered && open_->inFlight ? &*open_->inFlight : nullptr;
}

bool Reporting::RecoveredCardRead(int64_t balanceAfter, int64_t autoLoaded) {
    if (!RecoveredCardIntent()) return false;
    Station& s = station();
    const CardIntent c = *open_->inFlight;
    // The iPass deducts by their command codes, the EasyCard ones by name.
    const bool deduct =
        c.kind == "0207" || c.kind == "0208" || c.kind == "deduct" || c.kind == "autoload deduct";
    const int64_t added = c.kind == "autoload deduct" ? autoLoaded : 0;
    const int64_t expected = c.balanceBefore + (deduct ? added - c.amount : c.amount);
    const std::string text =
        CardIntentText(*open_) + ", balance now " + std::to_string(balanceAfter);
    const bool debited = balanceAfter == expected && deduct;
    if (debited) {
        // Charged: the card's report goes out once, from ReSend, as the live one would have.
        PaymentSnapshot snap = open_->snap;
        snap.touchCardMoney = c.amount;
        // The EasyCard deduct marks the whole fee paid, as its live booking does; beside cash of
        // the payment the card's amount is added to it, and what the two took beyond the fee is
        // owed to the driver, who is gone.
        const bool besideCash = snap.paidAll > snap.paidEarlier;
        snap.paidAll = c.means == PayMeans::EasyCard && !besideCash
                           ? std::max(snap.fee, snap.paidAll)
                           : snap.paidAll + c.amount;
        snap.owes = false;
        if (besideCash && snap.paidAll > snap.fee)
            s.cash().RecordChangeShortfallOf(snap.id, "RecoverOpenPayment card beside cash",
                                             snap.paidAll - snap.fee, 0);
        s.WrErrLog(-14, "RecoverOpenPayment",
                   " card request found done by reading the card back, reported: " + text);
        if (const auto stored = StoredReport(c.means, snap))
            WrReSend(StoredReportName(c.means, snap), *stored);
    } else if (balanceAfter == expected) {
        s.WrErrLog(-14, "RecoverOpenPayment",
                   " autoload found done by reading the card back, nothing charged: " + text);
    } else if (balanceAfter == c.balanceBefore) {
        s.WrErrLog(
            -14, "RecoverOpenPayment",
            " card request found not done by reading the card back, nothing charged: " + text);
    } else {
        s.WrErrLog(-14, "RecoverOpenPayment",
                   " uncertain: the card read back does not show the request done or not done: " +
                       text + "; not charged again");
    }
    s.AddList3Debug(" -14 RecoverOpenPayment card read back " + open_->snap.id);
    open_->inFlight.reset();
    KeepOpenPayment();
    return debited;
}

void Reporting::RecoveredCardUnread(std::string_view why) {
    if (!RecoveredCardIntent()) return;
    Station& s = station();
    s.WrErrLog(-14, "RecoverOpenPayment",
               " uncertain: " + CardIntentText(*open_) +
                   " (left without its answer by a stopped "
                   "station; " +
                   std::string(why) + "); not charged again");
    s.AddList3Debug(" -14 RecoverOpenPayment uncertain " + open_->snap.id);
    open_->inFlight.reset();
    KeepOpenPayment();
}

int Reporting::LatePaybackGoing(const std::string& id, int amount) {
    if (!open_ || open_->snap.id != id || open_->lateOwed < amount) return -1;
    // The payment's own change first: its record holds one payout at a time.
    if (open_->changeAsked > 0 && !open_->changeSettled) return 0;
    // Handed to the changer as change of its own: asked, nothing paid yet, not settled; a
    // restart from here on settles it as it settles any change.
    open_->lateOwed -= amount;
    // Owed as change while the changer pays it: a payment that owed none of its own (its report
    // went out with money still due) is not settled, and so not gone from the journal, before
    // the payback is.
    open_->changeOwed = std::max(open_->changeOwed, amount);
    open_->changeAsked = amount;
    open_->changePaid = 0;
    open_->shortRecorded = false;
    open_->changeSettled = false;
    KeepOpenPayment();
    return 1;
}

bool Reporting::MoneyAfterReportOwedBack(const std::string& id, int amount, OutsideAct act) {
    Station& s = station();
    if (open_ && open_->snap.id != id) return false;
    if (!open_) {
        PaymentSnapshot snap = TakeSnapshot(PayMeans::Cash, {});
        snap.id = Clean("MoneyAfterReportOwedBack", "Lab_ID", id);
        if (snap.payCode.empty()) snap.payCode = snap.id;
        open_.emplace();
        open_->snap = snap;
        open_->means = PayMeans::Cash;
        open_->report = OpenPayment::Report::Filed;
        open_->changeSettled = true;
        openedAtStart_ = false;
    }
    open_->lateOwed += amount;
    open_->act = std::move(act);
    KeepOpenPayment();
    s.AddList3Debug(" -7 money after the report of " + id + ", owed back: " +
                    std::to_string(amount));
    return true;
}

bool Reporting::LateOwedWrittenDown(const std::string& id, int amount,
                                    std::optional<OutsideAct> shortfall) {
    if (!open_ || open_->snap.id != id || open_->lateOwed < amount) return false;
    open_->lateOwed -= amount;
    open_->act = std::move(shortfall);
    KeepOpenPayment();
    return true;
}

bool Reporting::JournalsChangeOf(const std::string& id) const {
    return open_ && open_->snap.id == id && open_->changeAsked > 0 && !open_->changeSettled;
}

void Reporting::ChangePlanned(int asked, std::optional<OutsideAct> shortfall) {
    // A completion that runs again for the payment (a credit still finishing when the first one
    // ran starts it once more) finds nothing left to pay: the change already handed to a device
    // stays owed until that device settles it.
    if (!open_ || (open_->changeAsked > 0 && !open_->changeSettled)) return;
    Screen& sc = station().screen();
    owedAtChange_ = Settled{
        open_->snap.payCode,
        std::max(0, AmountOf(sc["Lab_Pay"].caption()) - AmountOf(sc["Lab_NeedPay2"].caption()))};
    open_->changeAsked = std::max(0, asked);
    if (asked <= 0) open_->changeSettled = true;
    open_->act = std::move(shortfall);
    KeepOpenPayment();
}

int Reporting::OwedAtChange(const OpenPayment& p) const {
    if (owedAtChange_ && owedAtChange_->payCode == p.snap.payCode) return owedAtChange_->changeOwed;
    return p.changeOwed;
}

void Reporting::ChangePaying(int paidSoFar, int amount, const std::string& what) {
    // Only the payment's own change, handed to a device by its completion.
    if (!open_ || open_->changeSettled || open_->shortRecorded || open_->changeAsked <= 0) return;
    open_->changePaid = paidSoFar;
    open_->act = OutsideAct{OutsideAct::Kind::Payout, amount, what.empty() ? "payout" : what};
    KeepOpenPayment();
}

void Reporting::ChangeProgress(int paidSoFar) {
    // Only the change the open payment handed to a device: a payout of an earlier payment's
    // (a changer's payback) still going when this one opened is none of its change.
    if (!open_ || open_->changeSettled || open_->shortRecorded || open_->changeAsked <= 0) return;
    const bool ends = open_->act && open_->act->kind == OutsideAct::Kind::Payout;
    open_->changePaid = paidSoFar;
    if (ends) open_->act.reset();
    KeepOpenPayment(!ends);
}

void Reporting::ChangePaid(int paid, std::optional<OutsideAct> shortfall, bool settles) {
    if (!open_) return;
    open_->changePaid = paid;
    open_->shortRecorded = true;
    if (settles) open_->changeSettled = true;
    open_->act = std::move(shortfall);
    KeepOpenPayment();
}

void Reporting::ChangeReported() {
    if (!open_) return;
    const bool ends = open_->act.has_value();
    open_->changeSettled = true;
    open_->act.reset();
    KeepOpenPayment(!ends);
}

void Reporting::MessagePending(const std::string& message) {
    if (!open_) return;
    open_->pendingMessages.push_back(message);
    KeepOpenPayment();
}

// The first pending message of that text goes: another of the same text is another message.
static bool DropPending(std::vector<std::string>& pending, const std::string& message) {
    const auto it = std::find(pending.begin(), pending.end(), message);
    if (it == pending.end()) return false;
    pending.erase(it);
    return true;
}

void Reporting::MessageDone(const std::string& message) {
    if (!open_ || !DropPending(open_->pendingMessages, message)) return;
    KeepOpenPayment();
}

void Reporting::ActGoing(OutsideAct act) {
    // Already on disk with the record before it (nothing waited in between): no record more.
    if (!open_ || open_->act == act) return;
    if (act.kind == OutsideAct::Kind::MoneyMessage) DropPending(open_->pendingMessages, act.text);
    open_->act = std::move(act);
    KeepOpenPayment();
}

void Reporting::ActDone() {
    if (!open_ || !open_->act) return;
    open_->act.reset();
    KeepOpenPayment(false);
}

bool Reporting::ClaimOpenPayment(PayMeans means, const PaymentSnapshot& snap,
                                 const std::string& waiting, const std::string& stored) {
    if (!open_ || open_->report != OpenPayment::Report::None) return false;
    if (open_->inFlight)
        CardRequestUncertain(RuleOf(means).procedure, "its payment was reported before the answer");
    if (!open_) return false;
    const std::string id = open_->snap.id;
    open_->snap = snap;
    if (open_->snap.id.empty()) open_->snap.id = id;
    // A credit-card sale a stopped station left for it may still be charged.
    station().ipass().CreditSaleLeftAtReport(*open_);
    ChangeIfChargedAtReport(RuleOf(means).procedure);
    open_->means = means;
    open_->report = OpenPayment::Report::Waiting;
    open_->waitingName = waiting;
    journalCopy_ = stored;
    if (payOpen_.write(*open_)) {
        // Nothing else was owed: the payment settles at once, its copy going into ReSendWait
        // now that the journal says where it goes.
        OpenPayment filed = *open_;
        filed.report = OpenPayment::Report::Filed;
        if (filed.settled()) KeepOpenPayment();
        return true;
    }
    LogFailure("PayOpen",
               "cannot write " + payOpen_.file().string() + ": " + OpenPaymentLine(*open_));
    JournalFailed();
    // Not on disk: the report takes a waiting copy of its own, and the payment is claimed as the
    // journal had it before.
    open_->report = OpenPayment::Report::Claiming;
    journalCopy_.clear();
    return false;
}

void Reporting::OpenPaymentFiled(PayMeans means, const PaymentSnapshot& snap) {
    if (!open_ || open_->report == OpenPayment::Report::Filed ||
        open_->report == OpenPayment::Report::Waiting)
        return;
    if (open_->inFlight)
        CardRequestUncertain(RuleOf(means).procedure, "its payment was reported before the answer");
    if (!open_) return;
    if (open_->report == OpenPayment::Report::None) {
        const std::string id = open_->snap.id;
        open_->snap = snap;
        if (open_->snap.id.empty()) open_->snap.id = id;
        open_->means = means;
    }
    ChangeIfChargedAtReport(RuleOf(means).procedure);
    open_->report = OpenPayment::Report::Filed;
    KeepOpenPayment();
}

void Reporting::KeepOpenPayment(bool durable) {
    if (!open_) return;
    if (open_->report == OpenPayment::Report::Waiting) {
        // Settled but for the acknowledgement: the report's stored form leaves the journal
        // before the journal is emptied.
        OpenPayment filed = *open_;
        filed.report = OpenPayment::Report::Filed;
        if (filed.settled()) WaitingCopyOutOfJournal();
    }
    if (open_->settled()) {
        if (!payOpen_.remove()) LogFailure("PayOpen", "cannot remove " + payOpen_.file().string());
        lastSettled_ = Settled{open_->snap.payCode, OwedAtChange(*open_)};
        settledRecord_ = std::exchange(open_, std::nullopt);
        openedAtStart_ = false;
        resumable_ = false;
        return;
    }
    // The line goes into the log in full when it cannot be kept, so the money is still known.
    if (!payOpen_.write(*open_, durable)) {
        LogFailure("PayOpen",
                   "cannot write " + payOpen_.file().string() + ": " + OpenPaymentLine(*open_));
        JournalFailed();
    } else if (durable && journalDown_) {
        JournalBack();
    }
}

void Reporting::JournalFailed() {
    if (journalDown_) return;
    journalDown_ = true;
    Station& s = station();
    // Money the station cannot write down is money it could lose: nothing more is taken. What it
    // holds stays in memory and is written as soon as the disk takes it.
    const std::string what =
        "PayOpen cannot be written (disk full or failing): the acceptors are switched off and no "
        "money is taken until it can be written; the open payment is kept in memory";
    s.platform().consoleLine("paystation: " + what);
    s.AddList3Debug(" -1 PayOpen " + what);
    s.WrErrLog(-1, "PayOpen", " " + what);
    s.cash().StopTakingMoney();
    // On the message line without the return-to-idle timer a customer message starts: the open
    // payment stays on the screen until its countdown ends it.
    s.screen()["Lab_Message"].setCaption(std::string(kJournalDownMessage));
}

bool Reporting::JournalFreeForNextPayment() {
    return !(open_ && open_->report == OpenPayment::Report::Waiting && !WaitingCopyOutOfJournal());
}

bool Reporting::JournalWritable() {
    if (journalDown_) WriteHeldRecords();
    return !journalDown_;
}

void Reporting::WriteHeldRecords() {
    Station& s = station();
    // Each held report is filed as soon as the disk takes it; a live report filed in its minute
    // learns where its copy went, so a late acknowledgement still takes it back.
    for (size_t i = 0; i < heldReports_.size();) {
        const HeldReport h = heldReports_[i];
        const auto filed = TryFile(h.name, h.text, h.waitingFile);
        if (!filed) {
            ++i;
            continue;
        }
        heldReports_.erase(heldReports_.begin() + static_cast<std::ptrdiff_t>(i));
        HeldChangeOut(h);
        std::erase_if(filedHeld_, [](const auto& f) {
            std::error_code ec;
            return !fs::exists(f.second, ec);
        });
        filedHeld_[h.id] = *filed;
        if (LiveWait* w = h.liveSeq != 0 ? FindLive(h.liveSeq) : nullptr) w->filedFile = filed;
        WritableAgain(store_.folder());
    }
    if (!journalDown_) return;
    bool written = false;
    if (open_) {
        written = payOpen_.write(*open_);
    } else {
        // No payment held: a small file shows whether the disk takes a record again.
        const auto probe = s.path("PayOpen.probe");
        written = !WriteRefused(payOpen_.file()) && WriteBytesAtomic(probe, "probe\r\n");
        std::error_code ec;
        fs::remove(probe, ec);
    }
    if (written) JournalBack();
}

void Reporting::JournalBack() {
    Station& s = station();
    journalDown_ = false;
    const std::string what = "PayOpen can be written again: the station takes money again";
    s.platform().consoleLine("paystation: " + what);
    s.AddList3Debug(" -1 PayOpen " + what);
    s.WrErrLog(-1, "PayOpen", " " + what);
    s.cash().TakeMoneyAgain();
}

int64_t Reporting::TimeAwaySeconds() {
    // How long ago the journal's last record went down: the countdown restarts with each money.
    // The clock that runs from the machine's start measures it, as a wall clock set forward or
    // back while the station was down would not; only across a new start of the machine is the
    // wall clock against the file's time all there is.
    const auto& stamp = payOpen_.lastStamp();
    if (const auto away = stamp ? station().loop().bootTime().since(*stamp) : std::nullopt)
        return *away / 1000;
    std::error_code ec;
    const auto written = fs::last_write_time(payOpen_.file(), ec);
    if (ec) return std::numeric_limits<int32_t>::max();
    return std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(
                                    fs::file_time_type::clock::now() - written)
                                    .count());
}

void Reporting::RecoverOpenPayment() {
    Station& s = station();
    const auto line = payOpen_.read();
    resumableAge_ = TimeAwaySeconds();
    // Bytes a coin line handed over and the stopped station never handled: carried by every
    // record until the cash hands them to the live path once the devices are open.
    recoveredRaw_ = payOpen_.rawLeft();
    payOpen_.keepRaw(recoveredRaw_);
    for (const auto& [port, bytes] : recoveredRaw_) {
        // Notes accepted and not credited are the note validator's to log as it settles them.
        if (port.starts_with("MSComm8.")) continue;
        s.AddList3Debug(" -14 RecoverOpenPayment " + port + " bytes " + BytesToHex(bytes));
        s.WrErrLog(-14, "RecoverOpenPayment",
                   " bytes read on " + port +
                       " and not handled by a stopped station, handled now: " + BytesToHex(bytes));
    }
    auto setAside = [&](const std::string& what) {
        // Kept for the operator beside the program folder's files; the log holds the line too.
        payOpen_.setAside(s.path("PayOpen.bad"));
        LogFailure("RecoverOpenPayment", "PayOpen unreadable, moved to " +
                                             payOpen_.aside().filename().string() + ": " + what);
    };
    if (payOpen_.unreadable()) {
        setAside(payOpen_.damage());
        return;
    }
    if (payOpen_.damaged()) {
        // Damage a whole record still follows (a record garbled in the write that carried more,
        // or the disk's): the file as it was is kept for the operator, the journal goes on from
        // its whole records, and the payment is taken as they hold it.
        const std::string damage = payOpen_.damage();
        const auto aside = payOpen_.cutDamage();
        LogFailure("RecoverOpenPayment",
                   "PayOpen damaged, " +
                       (aside ? "kept as it was in " + aside->filename().string() +
                                    " and cut to its whole records"
                              : std::string("could not be cut to its whole records")) +
                       ", the payment taken from them: " + damage);
    }
    if (!line) {
        // What a power cut left of a record never written whole goes.
        payOpen_.remove();
        return;
    }
    const auto found = ParseOpenPaymentLine(*line);
    if (!found) {
        setAside(*line);
        return;
    }
    OpenPayment p = *found;
    const PaymentSnapshot& snap = p.snap;
    recoveredId_ = snap.id;
    s.AddList3Debug(" -14 RecoverOpenPayment " + *line);
    s.WrErrLog(-14, "RecoverOpenPayment", " payment left open by a stopped station: " + *line);
    if (p.act) SettleOpenAct(p);
    const bool readable =
        p.inFlight && ((p.inFlight->means == PayMeans::IPass && s.settings().gIPassCom != 0) ||
                       (p.inFlight->means == PayMeans::EasyCard && s.settings().gEMCom != 0));
    const bool takenBack = StillTakingMoney(p);
    if (p.inFlight && !readable) {
        // Only the iPass and EasyCard readers can be asked after a start what a card holds; any
        // other request is written down as it stands and never sent again. A credit-card
        // terminal's result that still comes for it is reported for this payment.
        s.WrErrLog(-14, "RecoverOpenPayment",
                   " uncertain: " + CardIntentText(p) +
                       " (left without its answer by a stopped station); not charged again");
        // A payment taken back writes it down when it is reported still without the answer: a
        // result credited to it before is paid like any.
        // A Taiwan Pay order's result cannot come after a start (its connection went with the
        // stopped station): its change-if-charged is written down as it is given up live, at
        // the report of the payment taken back, once the cash beside it is all in.
        if (!takenBack) ChangeIfChargedWrittenDown("RecoverOpenPayment", p);
        if (takenBack && p.inFlight->means == PayMeans::TWPay)
            givenUpBeside_ = GivenUp{snap.payCode, *p.inFlight};
        if (p.inFlight->means == PayMeans::CreditCard)
            s.ipass().CreditSaleRecovered(snap, *p.inFlight, takenBack);
        p.inFlight.reset();
    } else if (p.inFlight) {
        s.WrErrLog(-14, "RecoverOpenPayment",
                   " card request left without its answer by a stopped station, the card is read "
                   "back once the reader is signed on: " +
                       CardIntentText(p));
    }
    auto waitingCopy = [&] {
        std::error_code ec;
        return !p.waitingName.empty() && (fs::exists(store_.waitingFolder() / p.waitingName, ec) ||
                                          fs::exists(store_.folder() / p.waitingName, ec));
    };
    std::optional<std::string> keptInJournal;
    if (p.report == OpenPayment::Report::Waiting && !waitingCopy()) {
        // Sent live and not acknowledged, its stored form kept in the journal: filed in ReSend
        // under the journal's name, as a waiting copy would have been. When ReSend does not take
        // it, the journal keeps it and it is held in memory for the replay. So too when an
        // earlier start already settled the payment but could not file it, and the station
        // stopped again before the disk took it or the car park had it from memory.
        if (const auto stored = StoredReport(p.means, snap)) {
            if (const auto filed = store_.storeAs(p.waitingName, *stored); !filed) {
                LogFailure("RecoverOpenPayment", filed.error + " (" + *stored + ")");
                CannotWrite(store_.folder(), filed.error);
                keptInJournal = *stored;
            }
        }
    }
    if (p.recovered && p.report == OpenPayment::Report::Waiting) {
        // Its report is filed now (or was, under the journal's name, before the stop).
        p.report = OpenPayment::Report::Filed;
    }
    if (!p.recovered) {
        const bool filed = p.report == OpenPayment::Report::Filed ||
                           p.report == OpenPayment::Report::Waiting ||
                           (p.report == OpenPayment::Report::Claiming && waitingCopy());
        if (takenBack) {
            // Its countdown's end reports it as it always does.
            s.WrErrLog(-14, "RecoverOpenPayment",
                       " payment still taking money, taken back: " + snap.id + " fee " +
                           std::to_string(snap.fee) + " paid " +
                           std::to_string(snap.paidAll - snap.paidEarlier) + ", last written " +
                           std::to_string(resumableAge_) + " s ago");
            // Tokens take their worth off the fee without paying: a discount counts as money
            // here, so a payment that took tokens is reported when it ends.
            openedAtStart_ = snap.paidAll == snap.paidEarlier && snap.touchCardMoney == 0 &&
                             snap.twPayMoney == 0 && snap.ccMoney == 0 && snap.discountMoney == 0;
            resumable_ = true;
            open_ = p;
            KeepOpenPayment();
            return;
        }
        if (!filed && p.paidInFull()) {
            // Paid in full and never reported: the heartbeat replays it like any stored report.
            if (const auto stored = StoredReport(p.means, snap))
                WrReSend(StoredReportName(p.means, snap), *stored);
        } else if (!filed && !(p.inFlight && snap.paidAll == snap.paidEarlier)) {
            // The car park has its coin messages; the payment is written down as unfinished (a
            // card request with no other money is settled by the card read back instead).
            const int paid = snap.paidAll - snap.paidEarlier;
            s.WrErrLog(-14, "RecoverOpenPayment",
                       " unfinished payment: " + snap.id + " fee " + std::to_string(snap.fee) +
                           " paid " + std::to_string(paid));
            const std::string logLine = snap.id + "\t未完成繳費 已付" + std::to_string(paid) +
                                        "元 應付" + std::to_string(snap.fee) + "元";
            if (snap.mode == "月租制") {
                s.logs().WrToLog_Member(logLine);
            } else {
                s.logs().WrToLog(logLine);
            }
        }
        p.recovered = true;
        p.report = OpenPayment::Report::Filed;
    }
    if (keptInJournal) {
        p.report = OpenPayment::Report::Waiting;
        journalCopy_ = *keptInJournal;
        Hold(StoredReportName(p.means, snap), *keptInJournal,
             store_.waitingFolder() / p.waitingName, 0);
    }
    // A Taiwan Pay result the car park was not yet told of goes into ReSend for the replay,
    // which sends it once whenever the link is up.
    std::erase_if(p.pendingMessages, [&](const std::string& m) {
        return m.starts_with("TW_Pay_RS_Result?") && WrReSend(snap.id, m, false);
    });
    // So do the change messages the link did not take: the replay sends each after the report.
    FileJournaledChanges(p);
    open_ = p;
    KeepOpenPayment();
}

void Reporting::ChangeIfChargedAtReport(std::string_view procedure) {
    if (!givenUpBeside_ || !open_) return;
    const GivenUp given = *std::exchange(givenUpBeside_, std::nullopt);
    if (given.payCode != open_->snap.payCode) return;
    OpenPayment p = *open_;
    p.inFlight = given.intent;
    ChangeIfChargedWrittenDown(procedure, p);
}

void Reporting::ChangeIfChargedWrittenDown(std::string_view procedure, const OpenPayment& p) {
    // Cash that came while the answer was awaited may, with the request, pass the fee: the
    // station cannot know whether the host or terminal charged, so the change that would then be
    // owed is written down with the request, never paid on a guess. The cash's own change above
    // the fee is paid or written down with the payment's change: what is uncertain is only what
    // the request would add to it.
    if (!p.inFlight) return;
    Station& s = station();
    const PaymentSnapshot& snap = p.snap;
    const int cashPaid = snap.paidAll - snap.paidEarlier;
    const int beyond = cashPaid + p.inFlight->amount - snap.fee -
                       std::max(0, std::min(p.changeOwed, cashPaid - snap.fee));
    if (cashPaid <= 0 || beyond <= 0) return;
    s.AddList3Debug(" -14 " + std::string(procedure) + " change uncertain " + snap.id);
    s.WrErrLog(-14, procedure,
               " uncertain: " + ChangeIfChargedText(p, beyond) + " (cash " +
                   std::to_string(cashPaid) + " beside it, fee " + std::to_string(snap.fee) +
                   "); not paid");
}

void Reporting::SettleOpenAct(OpenPayment& p) {
    Station& s = station();
    const OutsideAct act = *p.act;
    const std::string text = OutsideActText(p);
    p.act.reset();
    if (act.kind == OutsideAct::Kind::Shortfall) {
        // The error log is the station's own: the line is there, or it is written now, once.
        // The act holds the log's day, what was asked and paid, the source and the payment.
        std::vector<std::string> f;
        size_t from = 0;
        for (int i = 0; i < 4; ++i) {
            const size_t comma = act.text.find(',', from);
            if (comma == std::string::npos) break;
            f.push_back(act.text.substr(from, comma - from));
            from = comma + 1;
        }
        auto number = [&](size_t i) -> std::optional<int> {
            int v = 0;
            if (f.size() != 4) return std::nullopt;
            const auto [end, ec] = std::from_chars(f[i].data(), f[i].data() + f[i].size(), v);
            if (ec != std::errc() || end != f[i].data() + f[i].size()) return std::nullopt;
            return v;
        };
        const std::optional<int> asked = number(1), paid = number(2);
        if (asked && paid) {
            const std::string& where = f[3];
            const std::string what = ShortfallDescription(act.text.substr(from), *asked, *paid);
            const auto log = ReadFileBytes(s.path("Log") / ("Err" + f[0] + ".LOG"));
            if (log && Big5ToUtf8(*log).find("," + where + what) != std::string::npos) return;
            s.AddList3Debug(" -9 " + where + what);
            s.WrErrLog(-9, where, what);
            return;
        }
    }
    const bool payout = act.kind == OutsideAct::Kind::Payout;
    s.AddList3Debug(" -14 RecoverOpenPayment uncertain " + p.snap.id);
    s.WrErrLog(-14, "RecoverOpenPayment",
               " uncertain: " + text +
                   (payout ? "; neither paid again nor counted as paid or short"
                    : act.kind == OutsideAct::Kind::Shortfall ? "; not written again"
                                                              : "; not sent again"));
    if (act.kind == OutsideAct::Kind::ChangeMessage) p.changeSettled = true;
    if (payout) SettleChangeOfUncertainPayout(p, act.amount);
}

void Reporting::SettleChangeOfUncertainPayout(OpenPayment& p, int uncertain) {
    Station& s = station();
    // What the command asked for is neither paid nor short: the uncertain line holds it. What
    // the payout was never asked is short. What the devices paid before it surely went out: the
    // car park hears of that, as of any change a restart finds paid, and of no amount where
    // nothing surely went (a 0 might be false).
    p.changeAsked = std::max(0, p.changeAsked - uncertain);
    const int paid = std::max(0, p.changePaid);
    if (!p.shortRecorded)
        s.cash().RecordChangeShortfallOf(p.snap.id, "RecoverOpenPayment", p.changeAsked, paid);
    p.shortRecorded = true;
    p.changeSettled = paid <= 0;
}

void Reporting::RecoveredChangeSettled() {
    if (!open_) return;
    open_->changeSettled = true;
    open_->shortRecorded = true;
    open_->lateOwed = 0;
    // Change messages still held stay until they are filed or sent.
    std::erase_if(open_->pendingMessages,
                  [](const std::string& m) { return !ReSendStore::IsChangeMessage(m); });
    open_->act.reset();
    KeepOpenPayment();
}

void Reporting::LogFailure(std::string_view source, std::string_view what) {
    station().AddList3Debug(" -1 " + std::string(source) + " " + std::string(what));
    station().WrErrLog(-1, source, " " + std::string(what));
}

}  // namespace ps
