// The heartbeat Timer1: keeps the listener and the central link up, shows the link state and the
// out-of-service overlay, asks for the free-space count, replays the stored payment messages of
// ReSend, returns an idle station to its idle screen and runs the daily purge of payment videos.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <vector>

#include "cash/cash.h"
#include "core/conversions.h"
#include "core/outside_text.h"
#include "core/regular_file.h"
#include "core/scope_exit.h"
#include "einvoice/einvoice.h"
#include "ipass/ipass.h"
#include "platform/text_codec.h"
#include "reporting/reporting.h"
#include "reporting/resend_store.h"
#include "server/server_link.h"
#include "station/kiosk_window.h"
#include "station/station.h"
#include "tickets/tickets.h"
#include "ui/customer_interface.h"
#include "ui/idle_console_line.h"

namespace ps {
namespace {

// The main screen's size in pixels; the overlay is 20 twips per pixel, more than the screen.
constexpr int kScreenWidthPx = 1440;
constexpr int kScreenHeightPx = 900;
constexpr int kOverlayTwipsPerPixel = 20;
constexpr double kReplayAckWaitSeconds = 2.0;
// What the replay leaves of a tick before the next one is due.
constexpr int64_t kReplayTickSlackMs = 500;
// A stored file unacknowledged this many times is written down once and then waits twice as
// many passes each time, up to the longest wait.
constexpr int kReplaysBeforeNotice = 3;
constexpr uint64_t kLongestReplayWaitPasses = 60;

// A held report's place among the replay's counts, apart from any file name.
std::string HeldKey(uint64_t id) {
    return "\x01held " + std::to_string(id);
}

}  // namespace

void ServerLink::Timer1_Timer() {
    // A tick lasts as long as its waits (two seconds per stored message); a tick that comes
    // round inside them is skipped rather than run inside the tick it would interrupt.
    if (inTimer1_) return;
    inTimer1_ = true;
    const ScopeExit leave([this] { inTimer1_ = false; });

    Station& st = station();
    const int64_t tickStartMs = st.loop().monotonicMs();
    const auto& s = st.settings();
    Screen& sc = st.screen();
    TcpSocket& w1 = Winsock1();
    // Errors are ignored step by step: a failing step is logged and the next one runs.
    auto step = [&](std::string_view name, const std::function<void()>& fn) { st.guard(name, fn); };

    step("Timer1_Timer listener", [&] {
        if (Winsock2State() != kSockConnected) winsock2Listen(kListenPort);
    });
    step("Timer1_Timer connect", [&] {
        if (w1.state() == kSockConnected) return;
        w1.close();
        w1.connect(s.gServerIP, kServerPort);
        sc["Lab_ConnMode"].setCaption("嘗試連線");
        st.Delay(1);
    });
    step("Timer1_Timer link state", [&] {
        Control& mode = sc["Lab_ConnMode"];
        if (w1.state() != kSockConnected) {
            mode.setCaption("連線失敗");
            placeOverlay("主機連線失敗");
            return;
        }
        // At most one keep-alive per tick: after a tick that saw the link down, or while the
        // free-space count is still unknown.
        if (mode.caption() == "連線失敗" || sc["Label57"].caption().empty()) {
            SendServerText(w1, "Space?OK");
            st.Delay(1);
        }
        mode.setCaption("連線中");
        if (s.gPrinterErr_StopDervice && st.eInvoice().mWPTFault) {
            placeOverlay("電子發票錯誤");
            st.eInvoice().CheckWPT810State();
        } else {
            sc["Picture4"].setVisible(false);
        }
    });
    step("Timer1_Timer listener check", [&] {
        const int state = Winsock2State();
        if (state != kSockConnected && state != kSockListening) winsock2Listen(kListenPort);
    });
    step("Timer1_Timer ReSend", [&] { flushReSend(tickStartMs); });
    step("Timer1_Timer LogOut", [&] { st.tickets().SendHeldLogOuts(); });
    // A fee held for the last payment is served once that payment is done, at the latest here.
    step("Timer1_Timer StartPay", [&] { st.cash().ServeHeldStartPays(); });
    step("Timer1_Timer idle", [&] {
        if (st.state().gIsPaying) return;
        if (holdIdleForPayment()) {
            // A payment is activity like a key: the idle screen comes two whole ticks after it.
            mIdleCount = 0;
            return;
        }
        if (++mIdleCount == 2) idleReset();
    });
    step("Timer1_Timer focus", [&] {
        if (sc["Label36"].caption() == "暫停") st.kiosk().FocusMainScreen();
    });
    step("Timer1_Timer purge", [&] { purgePayVideoDaily(); });
    step("Timer1_Timer ticket search", [&] {
        if (s.g680bCom != 0 && s.gAutoSearchCard && sc["Lab_ID"].caption().empty() &&
            sc["Lab_InPut"].caption().empty()) {
            st.tickets().EnableTimer30();
        }
    });
    step("Timer1_Timer iPass polling", [&] {
        if (s.gEnIPassLoop) st.ipass().EnableTimer31();
    });
}

// The car park may open a payment with "StartPay" alone, without the "ShowMessage" greeting that
// marks gIsPaying: it is under way all the same while its countdown runs, while its completion
// pays the change, and while it holds money or waits for an answer. The idle reset would wipe
// its pay code and captions under it and leave its money unreported: a payment that took money
// after its countdown had ended is ended here as the countdown's end ends it (reported), and
// one that waits for its completion, its booking or an answer is left alone.
bool ServerLink::holdIdleForPayment() {
    Cash& cash = station().cash();
    // Cash::PaymentHoldsScreen spread over the idle count: the hopper and a running countdown are
    // activity like a key (that payment is not ended here), and idleReset looks for coins on
    // their way at the tick that wipes.
    if (cash.CompletionUnderWay() || cash.hopperBusy()) return true;
    if (!cash.PaymentOpenOnScreen()) return false;
    if (cash.Timer2().enabled()) return true;
    return cash.SettleBeforeIdle("Timer1_Timer") != Cash::IdleVerdict::Free;
}

void ServerLink::placeOverlay(std::string_view text) {
    Screen& sc = station().screen();
    Control& overlay = sc["Picture4"];
    overlay.setLeft(0);
    overlay.setTop(0);
    overlay.setWidth(kScreenWidthPx * kOverlayTwipsPerPixel);
    overlay.setHeight(kScreenHeightPx * kOverlayTwipsPerPixel);
    sc["Label53"].setCaption(std::string(text));
    overlay.setVisible(true);
}

bool ServerLink::ReSendFile::replaysBefore(const ReSendFile& other) const {
    return ReSendStore::ReplaysBefore(name, time, other.name, other.time);
}

std::filesystem::path ServerLink::reSendQuarantine() const {
    return station().path("ReSendQuarantine");
}

// What one replay pass of a tick shares between its steps.
struct ServerLink::ReSendPass {
    std::filesystem::path dir;
    // ReSend opened once for the pass: what it lists, reads, removes and sets aside is in the
    // folder as it was checked, whatever takes the folder's name meanwhile.
    Folder folder;
    std::vector<Reporting::HeldCopy> held;
    std::vector<ReSendFile> files;
    uint64_t number = 0;
    // Where the last tick's pass stopped: the files up to there were done in it.
    std::optional<ReSendFile> resume;
    // The last moment a message may go and still end its wait before the next tick is due.
    int64_t sendUntilMs = 0;
    int sent = 0;
    bool tickFull = false;
};

// Replays the stored payment messages in the order they were made (ReSendStore::ReplaysBefore),
// and after them the stored reports the disk would not take, held in memory. A file is deleted only
// when "RePayInfo2" acknowledged it within the wait; everything else stays for a later tick. The
// live report's acknowledgement and watchdog are not touched. A change message kept in ReSend or
// in memory goes once, with no answer to wait for, after its payment's report has reached the
// car park. A file that is no stored message
// (a name without ".txt", a first line that is not one whole stored message, a symbolic link,
// anything but a regular file) is moved to ReSendQuarantine once, never sent and never deleted.
// Each message sent waits its two seconds for the answer, so a tick sends only as many as end
// their wait half a second before the next tick is due (one at least): a folder of thousands of
// reports is replayed over many ticks, and the link upkeep and the free-space query keep their
// period.
void ServerLink::flushReSend(int64_t tickStartMs) {
    Station& st = station();
    // What the car park has and the disk would not let go is tried again at each tick.
    st.reporting().store().letGoAllDone();
    ReSendPass p;
    p.dir = st.path("ReSend");
    p.held = st.reporting().HeldForReplay();
    // Nothing came into the folder since a pass found it empty: nothing to send.
    if (reSendEmpty_ && !reSendWatch_.changed() && p.held.empty()) return;
    reSendEmpty_ = false;
    // Another user's link in the folder's place is moved aside; one that cannot be is not used.
    p.folder = st.reporting().store().open(p.dir, false);
    p.files = listReSend(p.folder);
    beginReplayPass(p, tickStartMs);
    forgetGoneReplays(p);
    for (const ReSendFile& f : p.files) replayReSendFile(p, f);
    // Reports held in memory go after the files; each is dropped once the car park has it.
    for (const auto& h : p.held) replayHeldReport(p, h.id, h.line);
    if (!p.tickFull) replayResume_.reset();
}

// The folder's files in the replay's order; whether the folder is empty is noted for the next tick.
std::vector<ServerLink::ReSendFile> ServerLink::listReSend(const Folder& dir) {
    namespace fs = std::filesystem;
    std::error_code ec;
    std::vector<ReSendFile> files;
    if (dir.ok()) {
        // Armed before the listing, so a file that comes during it is not missed; on the folder
        // listed, not on what its name holds by now: armed by name just as another user's link
        // was swapped in, the watch sat on the folder outside, and the station's own reports
        // filed after an empty pass were never replayed.
        reSendWatch_.arm("/proc/self/fd/" + std::to_string(dir.fd()));
        // Never through a symbolic link: the entry itself is what is looked at.
        for (FolderEntry& e : ListFolder(dir, ec))
            files.push_back(
                {e.regular ? e.time : fs::file_time_type::min(), std::move(e.name), e.regular});
        std::sort(files.begin(), files.end(),
                  [](const ReSendFile& a, const ReSendFile& b) { return a.replaysBefore(b); });
        reSendEmpty_ = files.empty() && !ec;
    }
    return files;
}

// A pass that a tick cut short goes on where it stopped; a new pass begins after its end.
void ServerLink::beginReplayPass(ReSendPass& p, int64_t tickStartMs) {
    if (!replayResume_) ++replayPass_;
    p.number = replayPass_;
    p.resume = std::move(replayResume_);
    replayResume_.reset();
    const int64_t waitMs = static_cast<int64_t>(kReplayAckWaitSeconds * 1000);
    p.sendUntilMs = tickStartMs + timer1_->interval() - kReplayTickSlackMs - waitMs;
}

// Files and held reports gone since the last pass take their counts with them.
void ServerLink::forgetGoneReplays(const ReSendPass& p) {
    namespace fs = std::filesystem;
    if (!replayBackOff_.empty()) {
        std::set<std::string> present;
        for (const auto& e : p.files) present.insert(e.name);
        for (const auto& h : p.held) present.insert(HeldKey(h.id));
        for (auto it = replayBackOff_.begin(); it != replayBackOff_.end();) {
            it = present.contains(it->first) ? std::next(it) : replayBackOff_.erase(it);
        }
    }
}

void ServerLink::quarantineReSendFile(const Folder& dir, const std::string& name,
                                      const std::string& why) {
    // Said once: a file that cannot be moved stays, unsent, and is not said again.
    if (quarantineFailed_.contains(name)) return;
    Station& st = station();
    const Folder aside = st.reporting().store().open(reSendQuarantine(), true);
    // Never over a file set aside earlier: the next free of name, name.1, name.2, ...
    const std::string targetName = FreeNameIn(aside, name, 1);
    const std::filesystem::path target = reSendQuarantine() / targetName;
    std::error_code qec;
    if (!aside.ok())
        qec.assign(aside.error, std::generic_category());
    else if (::renameat(dir.fd(), name.c_str(), aside.fd(), targetName.c_str()) != 0)
        qec.assign(errno, std::generic_category());
    if (qec) quarantineFailed_.insert(name);
    // The name is whatever the folder holds.
    const std::string file = " ReSend file " + QuotedOutside(name) + " is no stored message (";
    const std::string line = qec ? file + why + ") and could not be moved aside: " + qec.message()
                                 : file + why + "); moved to " + QuotedOutside(target.string());
    st.AddList3Debug(" 0 Timer1_Timer" + line);
    st.WrErrLog(0, "Timer1_Timer", line);
}

// Whether the message goes now: the link is up, its back-off is over and the tick has room.
bool ServerLink::replayMayGo(ReSendPass& p, const std::string& key) {
    if (p.tickFull) return false;
    if (auto b = replayBackOff_.find(key);
        b != replayBackOff_.end() && p.number < b->second.duePass)
        return false;
    if (Winsock1().state() != kSockConnected) return false;
    if (p.sent > 0 && station().loop().monotonicMs() > p.sendUntilMs) {
        p.tickFull = true;
        return false;
    }
    return true;
}

// Sends one stored message and waits for its answer; true when the car park has it. What the
// car park's having it settles (the file removed, the held copy dropped) is done the moment
// its acknowledgement comes, not at the end of the wait: a station stopped in the rest of the
// wait would otherwise replay a report the car park already has.
bool ServerLink::replayAndWaitAck(ReSendPass& p, const std::string& key, const std::string& shown,
                                  bool unacknowledged, const std::function<bool()>& send,
                                  const std::function<void()>& delivered) {
    Station& st = station();
    ++p.sent;
    mReSendAck = false;
    if (!send()) return false;
    if (unacknowledged) {
        replayBackOff_.erase(key);
        delivered();
        return true;
    }
    bool settled = false;
    reSendAckAction_ = [&settled, &delivered] {
        settled = true;
        delivered();
    };
    st.Delay(kReplayAckWaitSeconds);
    reSendAckAction_ = {};
    if (mReSendAck) {
        replayBackOff_.erase(key);
        // Acknowledged while another replay's wait had taken the acknowledgement's place.
        if (!settled) delivered();
        return true;
    }
    backOffUnanswered(p, key, shown);
    return false;
}

// The first few go again at the next pass; then the wait doubles.
void ServerLink::backOffUnanswered(const ReSendPass& p, const std::string& key,
                                   const std::string& shown) {
    Station& st = station();
    ReplayBackOff& b = replayBackOff_[key];
    ++b.unanswered;
    const int doublings = std::clamp(b.unanswered - kReplaysBeforeNotice + 1, 0, 6);
    b.duePass = p.number + std::min<uint64_t>(uint64_t{1} << doublings, kLongestReplayWaitPasses);
    if (b.unanswered == kReplaysBeforeNotice) {
        st.AddList3Debug(" -1 Timer1_Timer ReSend " + shown + " unacknowledged");
        st.WrErrLog(-1, "Timer1_Timer",
                    " ReSend " + shown + " sent " + std::to_string(kReplaysBeforeNotice) +
                        " times without acknowledgement; sent less often from now on, kept "
                        "until acknowledged");
    }
}

// One file of ReSend: set aside when it is no stored message, removed when the car park already
// has it, else its line is sent and the file removed once acknowledged.
void ServerLink::replayReSendFile(ReSendPass& p, const ReSendFile& f) {
    namespace fs = std::filesystem;
    Station& st = station();
    const fs::path file = p.dir / f.name;
    // The pass goes on after the last file it sent, in the order of the listing.
    const bool doneThisPass = p.resume && !p.resume->replaysBefore(f);
    if (!f.regular) {
        quarantineReSendFile(p.folder, f.name, "a symbolic link or not a regular file");
        return;
    }
    if (!ReSendStore::IsStoredReportName(f.name)) {
        quarantineReSendFile(p.folder, f.name, "not named as a stored report");
        return;
    }
    if (quarantineFailed_.contains(f.name)) return;
    // The car park has it: it only has to go.
    if (st.reporting().store().letGoIfDone(file)) return;
    if (doneThisPass) return;
    // A live report filed moments ago waits out its late acknowledgement first.
    if (st.reporting().HeldFromReplay(file)) return;
    if (!replayMayGo(p, f.name)) return;
    replayResume_ = f;
    const ReSendStore::StoredLine line =
        ReSendStore::ReadStoredLine(p.folder, f.name, &st.programFolder());
    if (line.kind == ReSendStore::StoredLine::Kind::NoMessage) {
        quarantineReSendFile(p.folder, f.name, line.why);
        return;
    }
    // One that cannot be read now (no file descriptor to spare) is tried at a later tick.
    if (line.kind != ReSendStore::StoredLine::Kind::Message) return;
    const bool change = ReSendStore::IsChangeMessage(line.bytes);
    // A change message goes after its payment's report has reached the car park.
    if (change &&
        st.reporting().ReportPendingFor(ReSendStore::ChangeMessagePayment(Big5ToUtf8(line.bytes))))
        return;
    replayAndWaitAck(
        p, f.name, QuotedOutside(f.name), ReSendStore::AwaitsNoAnswer(line.bytes),
        [&] { return SendWire(Winsock1(), line.bytes, Big5ToUtf8(line.bytes)); },
        [this, &p, file, &bytes = line.bytes] {
            removeDeliveredReSendFile(p.folder, file, bytes);
        });
    st.loop().processEvents();
}

// The car park has the file's report: a file that will not go is remembered as delivered
// (ReSendWaitDone), so neither a later pass nor a start after a stop or a kill sends it again, and
// its removal is tried again at each pass and at the stop.
void ServerLink::removeDeliveredReSendFile(const Folder& folder, const std::filesystem::path& file,
                                           const std::string& line) {
    const std::string left = station().reporting().store().discardIn(folder, file, line);
    if (!left.empty())
        station().AddList3Debug(" -1 Timer1_Timer ReSend " +
                                QuotedOutside(file.filename().string()) + " acknowledged, " + left +
                                ": it may be sent again");
}

void ServerLink::replayHeldReport(ReSendPass& p, uint64_t id, const std::string& line) {
    const std::string key = HeldKey(id);
    if (!replayMayGo(p, key)) return;
    replayAndWaitAck(
        p, key, "held report " + EscapedOutside(line), ReSendStore::AwaitsNoAnswer(line),
        [&] { return SendServerText(Winsock1(), line); },
        [this, id] { station().reporting().HeldReportDelivered(id); });
    station().loop().processEvents();
}

void ServerLink::idleReset() {
    Station& st = station();
    const auto& s = st.settings();
    Screen& sc = st.screen();
    // A payment the fee opened (its pay code is in the tag) and that is wiped here: its countdown
    // ran out with nothing paid, and the car park never greeted the driver.
    const bool wipesPayment = st.cash().PaymentOpenOnScreen();
    // Its acceptors go off first and a coin already on their way is credited to it: the reset
    // tries again at the next tick, which ends the payment with that coin or wipes it.
    if (st.cash().CoinsOnTheirWayBeforeWipe("Timer1_Timer")) {
        mIdleCount = 1;
        return;
    }
    // Said on the console when the reset changes what the line shows (the start-up message
    // giving way to the idle prompt), not at every pass of a station that stays at idle.
    const std::string before = sc["Lab_Message"].caption();
    sc["Lab_InPut"].setCaption("");
    sc["Lab_OBO_Input"].setCaption("");
    st.state().gPayCode.clear();
    sc["Lab_InPut"].setCaption("");
    const std::string welcome = "歡迎光臨" + s.gParkName;
    sc["Lab_Message"].setCaption(welcome);
    applyInputLayout(welcome);
    showPromptLine(false);
    sc["Lab_ID"].setCaption("");
    sc["Lab_ID"].setTag("");
    for (const char* name : {"Lab_LogInT", "Lab_LogInTH", "Lab_Mode", "Lab_Pay", "Label33",
                             "Lab_NeedPay", "Lab_NeedPay2", "Lab_Discount", "Label74"}) {
        sc[name].setCaption("");
    }
    // Its acceptors go with it: no coin is taken for a payment that is no more.
    if (wipesPayment) {
        st.cash().CloseCoinAndPaper();
        st.state().gPaySession = false;
    }
    st.ui().Timer_ReSetOff();
    st.ui().OnReturnToIdle();
    st.state().Lock = false;
    st.state().gIsPaying = false;
    mIdleCount = 0;
    sc["Image3"].setVisible(false);
    if (s.g680bCom != 0 && s.gAutoSearchCard) st.tickets().EnableTimer30();
    if (s.gEnIPassLoop) st.ipass().EnableTimer31();
    if (sc["Lab_Message"].caption() != before) SayBackAtIdle(st);
}

// At most once a calendar day, in the hour after 02:00 or, when the station was not running
// then, after 04:00.
void ServerLink::purgePayVideoDaily() {
    Station& st = station();
    if (st.settings().gEnPayRecord != 1) return;
    const DateTime now = st.loop().now();
    DateTime& last = st.state().gPayVideoCleanDate;
    if (last.daysSinceEpoch() == now.daysSinceEpoch()) return;
    if (now.hour != 2 && now.hour != 4) return;
    last = now;
    st.ui().PurgePayVideo();
}

}  // namespace ps
