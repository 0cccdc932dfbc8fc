// The heartbeat Timer1: keeps the listener and the central link up, shows the link state and the
// out-of-service overlay, asks for the free-space count, replays the stored payment messages of
// ReSend, returns an idle station to its idle screen and runs the daily purge of payment videos.
#include <algorithm>
#include <cctype>
#include <fstream>
#include <set>
#include <vector>

#include "cash/cash.h"
#include "core/conversions.h"
#include "einvoice/einvoice.h"
#include "ipass/ipass.h"
#include "reporting/reporting.h"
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
// A stored message is one line; nothing longer is read as one.
constexpr std::streamsize kMaxStoredLine = 64 * 1024;
constexpr double kReplayAckWaitSeconds = 2.0;
// What the replay leaves of a tick before the next one is due.
constexpr int64_t kReplayTickSlackMs = 500;
// A stored file unacknowledged this many times is written down once and then waits twice as
// many passes each time, up to the longest wait.
constexpr int kReplaysBeforeNotice = 3;
constexpr uint64_t kLongestReplayWaitPasses = 60;
// The Taiwan Pay result the car park is told of: it acknowledges none, so a stored one is done
// once it is sent.
constexpr std::string_view kUnacknowledgedKind = "TW_Pay_RS_Result?";

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// The first line of a stored message as its bytes, ready to send unchanged; empty when the file
// cannot be read or its first line is empty.
std::string FirstLineBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return {};
    std::string bytes(static_cast<size_t>(kMaxStoredLine), '\0');
    in.read(bytes.data(), kMaxStoredLine);
    bytes.resize(static_cast<size_t>(in.gcount()));
    const size_t end = bytes.find_first_of("\r\n");
    if (end != std::string::npos) bytes.resize(end);
    return bytes;
}

}  // namespace

void ServerLink::Timer1_Timer() {
    // A tick lasts as long as its waits (two seconds per stored message); a tick that comes
    // round inside them is skipped rather than run inside the tick it would interrupt.
    if (inTimer1_) return;
    inTimer1_ = true;
    struct Leave {
        bool& flag;
        ~Leave() { flag = false; }
    } leave{inTimer1_};

    Station& st = station();
    const int64_t tickStartMs = st.loop().monotonicMs();
    const auto& s = st.settings();
    Screen& sc = st.screen();
    TcpSocket& w1 = Winsock1();
    // Errors are ignored step by step: a failing step is logged and the next one runs.
    auto step = [&](std::string_view name, const std::function<void()>& fn) { st.guard(name, fn); };

    step("Timer1_Timer listener", [&] {
        if (Winsock2State() != kSockConnected) winsock2Listen();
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
        if (state != kSockConnected && state != kSockListening) winsock2Listen();
    });
    step("Timer1_Timer ReSend", [&] { flushReSend(tickStartMs); });
    step("Timer1_Timer LogOut", [&] { st.tickets().SendHeldLogOuts(); });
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
// marks gIsPaying: it is under way all the same while its countdown runs, while it has money in
// that is not reported, and while its completion pays the change. The idle reset would wipe its
// pay code and captions under it and leave its money unreported.
bool ServerLink::holdIdleForPayment() {
    Station& st = station();
    Screen& sc = st.screen();
    Cash& cash = st.cash();
    if (cash.Timer9().enabled() || cash.hopperBusy()) return true;
    if (!st.state().gPaySession || sc["Lab_ID"].tag().empty()) return false;
    if (cash.Timer2().enabled()) return true;
    const bool hasMoney =
        st.reporting().PaymentHasMoney() || Val(sc["Lab_Pay"].caption()) > Val(sc["Lab_Pay"].tag());
    if (!hasMoney) return false;
    if (!cash.mCoinStop) {
        // Money that came after the countdown had ended with nothing paid: no countdown will end
        // this payment any more, so it ends here, reported as it stands.
        const std::string id = sc["Lab_ID"].tag();
        st.AddList3Debug(" -1 Timer1_Timer money after the countdown: " + id + " reported");
        st.WrErrLog(-1, "Timer1_Timer",
                    " payment " + id + " took money after its countdown had ended: reported");
        cash.CloseCoinAndPaper();
        st.reporting().SendPayInfoCash();
    }
    return true;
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

std::filesystem::path ServerLink::reSendQuarantine() const {
    return station().path("ReSendQuarantine");
}

// Replays the stored payment messages, oldest first (file time, then name). A file is deleted
// only when "RePayInfo2" acknowledged it within the wait; everything else stays for a later
// tick. The live report's acknowledgement and watchdog are not touched. A file that is no stored
// message is moved aside, never deleted.
// Each file sent waits its two seconds for the answer, so a tick sends only as many as end their
// wait half a second before the next tick is due (one at least): a folder of thousands of reports
// is replayed over many ticks, and the link upkeep and the free-space query keep their period.
void ServerLink::flushReSend(int64_t tickStartMs) {
    namespace fs = std::filesystem;
    Station& st = station();
    const fs::path dir = st.path("ReSend");
    // Nothing came into the folder since a pass found it empty: nothing to send.
    if (reSendEmpty_ && !reSendWatch_.changed()) return;
    reSendEmpty_ = false;
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return;
    // Armed before the listing, so a file that comes during it is not missed.
    reSendWatch_.arm(dir);
    struct Entry {
        fs::file_time_type time;
        std::string name;
    };
    std::vector<Entry> files;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
        if (!e.is_regular_file(ec)) continue;
        files.push_back({e.last_write_time(ec), e.path().filename().string()});
    }
    std::sort(files.begin(), files.end(), [](const Entry& a, const Entry& b) {
        return a.time != b.time ? a.time < b.time : a.name < b.name;
    });
    reSendEmpty_ = files.empty() && !ec;

    TcpSocket& w1 = Winsock1();
    // A pass that a tick cut short goes on where it stopped; a new pass begins after its end.
    if (!replayResume_) ++replayPass_;
    const uint64_t pass = replayPass_;
    const std::optional<ReplayPlace> resume = std::move(replayResume_);
    replayResume_.reset();
    // Files gone since the last pass take their counts with them.
    if (!replayBackOff_.empty()) {
        std::set<std::string_view> present;
        for (const auto& e : files) present.insert(e.name);
        for (auto it = replayBackOff_.begin(); it != replayBackOff_.end();) {
            it = present.contains(it->first) ? std::next(it) : replayBackOff_.erase(it);
        }
    }
    const int64_t waitMs = static_cast<int64_t>(kReplayAckWaitSeconds * 1000);
    const int64_t sendUntilMs = tickStartMs + timer1_->interval() - kReplayTickSlackMs - waitMs;
    int sent = 0;
    bool tickFull = false;
    for (const auto& f : files) {
        const fs::path file = dir / f.name;
        const std::string lower = Lower(f.name);
        const bool doneThisPass =
            resume && (f.time != resume->time ? f.time < resume->time : f.name <= resume->name);
        if (lower == ".txt" || !lower.ends_with(".txt")) {
            const fs::path aside = reSendQuarantine();
            fs::create_directories(aside, ec);
            fs::path target = aside / f.name;
            for (int n = 1; fs::exists(target, ec); ++n)
                target = aside / (f.name + "." + std::to_string(n));
            fs::rename(file, target, ec);
            st.WrErrLog(
                0, "Timer1_Timer",
                ec ? " ReSend file " + f.name + " is no stored message and could not be moved aside"
                   : " ReSend file " + f.name + " is no stored message; moved to " +
                         target.string());
            continue;
        }
        if (doneThisPass || tickFull) continue;
        // A live report filed moments ago waits out its late acknowledgement first.
        if (st.reporting().HeldFromReplay(file)) continue;
        if (auto b = replayBackOff_.find(f.name);
            b != replayBackOff_.end() && pass < b->second.duePass)
            continue;
        if (w1.state() != kSockConnected) continue;
        // The rest of the pass waits for the next tick; only files that are no message are
        // still moved aside.
        if (sent > 0 && st.loop().monotonicMs() > sendUntilMs) {
            tickFull = true;
            continue;
        }
        replayResume_ = ReplayPlace{f.time, f.name};
        const std::string line = FirstLineBytes(file);
        if (!line.empty()) {
            ++sent;
            mReSendAck = false;
            if (w1.send(line)) {
                if (line.starts_with(kUnacknowledgedKind)) {
                    fs::remove(file, ec);
                    replayBackOff_.erase(f.name);
                    continue;
                }
                st.Delay(kReplayAckWaitSeconds);
                if (mReSendAck) {
                    fs::remove(file, ec);
                    replayBackOff_.erase(f.name);
                } else {
                    ReplayBackOff& b = replayBackOff_[f.name];
                    ++b.unanswered;
                    // The first few go again at the next pass; then the wait doubles.
                    const int doublings = std::clamp(b.unanswered - kReplaysBeforeNotice + 1, 0, 6);
                    b.duePass = pass + std::min<uint64_t>(uint64_t{1} << doublings,
                                                          kLongestReplayWaitPasses);
                    if (b.unanswered == kReplaysBeforeNotice) {
                        st.AddList3Debug(" -1 Timer1_Timer ReSend " + f.name + " unacknowledged");
                        st.WrErrLog(-1, "Timer1_Timer",
                                    " ReSend " + f.name + " sent " +
                                        std::to_string(kReplaysBeforeNotice) +
                                        " times without acknowledgement; sent less often from "
                                        "now on, kept until acknowledged");
                    }
                }
            }
        }
        st.loop().processEvents();
    }
    if (!tickFull) replayResume_.reset();
}

void ServerLink::idleReset() {
    Station& st = station();
    const auto& s = st.settings();
    Screen& sc = st.screen();
    // A payment the fee opened (its pay code is in the tag) and that is wiped here: its countdown
    // ran out with nothing paid, and the car park never greeted the driver.
    const bool wipesPayment = st.state().gPaySession && !sc["Lab_ID"].tag().empty();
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
