// The acknowledgement watchdog Timer_CheckPayInfo: each live report sent under it keeps its own
// wait, is resent once when unanswered, and is filed in ReSend when the resend goes unanswered
// too; the car park's acknowledgements ("RePayInfo") are taken for the reports they answer.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "cash/cash.h"
#include "cash/token_acceptor.h"
#include "core/outside_text.h"
#include "core/regular_file.h"
#include "core/scope_exit.h"
#include "platform/text_codec.h"
#include "reporting/report_means.h"
#include "reporting/reporting.h"
#include "server/server_link.h"
#include "station/station.h"

namespace ps {
namespace {

namespace fs = std::filesystem;

constexpr int16_t kAckTicks = 3;
// Ticks the single resend is given for its acknowledgement before the report is filed in ReSend.
constexpr int kTicksAfterResend = 3;
// From its first send, how long a live report filed unanswered still counts a late acknowledgement
// as its own: the car park answers within a minute, and the replay holds the copy back till then.
constexpr int64_t kLateAckWindowMs = 60000;

}  // namespace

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
    // A held token's hours are on record once their report is out: its journal line goes now.
    if (sent && means == PayMeans::Discount)
        s.guard(RuleOf(means).procedure, [&] { s.cash().tokenAcceptor().DiscountReportSent(); });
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
    // The journal's name is looked at every second, not only at its writes: lost after a
    // payment's last coin, it would keep the money where no restart finds it.
    if (!journalDown_ && !payOpen_.keepItsName()) {
        LogFailure("PayOpen", "cannot open " + payOpen_.file().string() + " again");
        JournalFailed();
    }
    if (leftWaitingCopies_) RecoverLeftWaitingCopies();
    // A tick that comes round inside the reconnect wait of the one before is left out.
    if (inWatchdog_) return;
    inWatchdog_ = true;
    const ScopeExit leave([this] { inWatchdog_ = false; });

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
                            EscapedOutside(w->message));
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
        if (w.waitingFile) DropWaitingCopy(*w.waitingFile, "PayInfoAcknowledged", true, w.stored);
        return;
    }
    // Filed unanswered and acknowledged late, within its minute: the filed copy is taken back
    // before the replay sends it (the replay holds it back until the minute is over).
    if (w.filedFile) {
        // Through ReSend as opened: a link swapped in for the folder meanwhile leads nowhere. One
        // that will not go is remembered as delivered, and no replay sends it.
        const std::string left =
            store_.discard(*w.filedFile, w.stored ? Utf8ToBig5(*w.stored).bytes : "");
        if (!left.empty()) {
            LogFailure("PayInfoAcknowledged", left);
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
    s.AddList3Debug(" PayInfoAcknowledged late, its filed copy taken back: " +
                    EscapedOutside(w.message));
}

bool Reporting::HeldFromReplay(const fs::path& file) {
    const int64_t now = station().loop().monotonicMs();
    return std::any_of(live_.begin(), live_.end(), [&](const LiveWait& w) {
        return w.filed && !w.answered && w.filedFile &&
               file.filename() == w.filedFile->filename() && now < w.sentMs + kLateAckWindowMs;
    });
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
        const auto sent =
            std::find_if(w.unanswered.begin(), w.unanswered.end(),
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

}  // namespace ps
