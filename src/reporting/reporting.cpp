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
#include "reporting/report_means.h"
#include "server/server_link.h"
#include "station/payment_logs.h"
#include "station/station.h"
#include "tickets/tickets.h"
#include "ui/customer_interface.h"

namespace ps {
namespace {

namespace fs = std::filesystem;

constexpr int16_t kAckTicks = 3;
// Ticks the single resend is given for its acknowledgement before the report is filed in ReSend.
constexpr int kTicksAfterResend = 3;
// From its first send, how long a live report filed unanswered still counts a late acknowledgement
// as its own: the car park answers within a minute, and the replay holds the copy back till then.
constexpr int64_t kLateAckWindowMs = 60000;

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
    // Only a payment's coins need it: an idle line's noise costs no disk sync.
    if (!open_ || journalDown_ || bytes.empty()) return;
    if (!payOpen_.writeRaw(line, bytes)) {
        LogFailure("PayOpen", "cannot write the bytes of " + line + ": " + BytesToHex(bytes));
        JournalFailed();
    }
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
    if (!payOpen_.rawSettled(line)) {
        LogFailure("PayOpen", "cannot write that the bytes of " + line + " were handled");
        JournalFailed();
    }
}

std::vector<std::pair<std::string, std::string>> Reporting::TakeRecoveredCoinBytes() {
    return std::exchange(recoveredRaw_, {});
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
        open_.reset();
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

void Reporting::LogFailure(std::string_view source, std::string_view what) {
    station().AddList3Debug(" -1 " + std::string(source) + " " + std::string(what));
    station().WrErrLog(-1, source, " " + std::string(what));
}

}  // namespace ps
