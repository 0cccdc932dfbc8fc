// The EasyCard reader's link: one request block out, one reply block back, and the reply's
// status word turned into the station's result. The reader carries one exchange at a time, so
// exchanges queue: whichever exchange is waiting moves the first one along, and each takes only
// the reply that came for it.
#include <cstdint>

#include "core/conversions.h"
#include "easycard/easycard.h"
#include "easycard/em_requests.h"
#include "easycard/em_status.h"
#include "ipass/card_conversions.h"
#include "ipass/ipass.h"
#include "platform/platform.h"
#include "station/station.h"

namespace ps {
namespace {

// After the reply's first byte the rest comes within this window (256 bytes at 57,600 bit/s
// take about 45 ms).
constexpr int64_t kReplyWindowMs = 100;
// How often a waiting exchange looks at the port; the wait sleeps in between.
constexpr int64_t kLookMs = 10;
// How much of a bad reply goes into a log line.
constexpr size_t kLoggedDigits = 1200;

}  // namespace

struct EasyCard::Exchange {
    enum class Phase { Queued, AwaitStart, Collect, Done };
    std::string request;  // the block's bytes with the check byte
    int64_t timeoutMs = 0;
    Phase phase = Phase::Queued;
    int64_t deadline = 0;  // of the reply's start, then of the reply's window
    std::string reply;     // the good reply block as hex text
};

void EasyCard::logBadInput(const std::string& what, const std::string& bytes) {
    Station& s = station();
    std::string hex = BytesToHex(bytes);
    if (hex.size() > kLoggedDigits) hex = hex.substr(0, kLoggedDigits) + "...";
    s.AddList3Debug(" -1 SendComZM " + what + ": " + hex);
    s.WrErrLog(-1, "SendComZM", " " + what + " (" + station().state().gEMCmdName + "): " + hex);
}

std::string EasyCard::SendComZM(const std::string& frame, int16_t timeout) {
    // A closed port takes nothing and gives nothing back.
    if (!MSComm_EM().isOpen()) return {};
    // The hourglass while the reader answers, the usual pointer again however the exchange ends.
    BusyPointerScope busy(station().platform().busyPointer());
    auto mine = std::make_shared<Exchange>();
    mine->request = EMBlockBytes(frame);
    mine->timeoutMs = int64_t{timeout} * 1000;
    exchanges_.push_back(mine);
    EventLoop& loop = station().loop();
    for (;;) {
        pumpExchanges();
        if (mine->phase == Exchange::Phase::Done) break;
        // Other events run meanwhile; one of them may ask for an exchange of its own, which then
        // also carries this one to its end.
        loop.waitUntil(loop.monotonicMs() + kLookMs);
    }
    return mine->reply;
}

void EasyCard::pumpExchanges() {
    using Phase = Exchange::Phase;
    SerialPort& port = MSComm_EM();
    EventLoop& loop = station().loop();
    while (!exchanges_.empty()) {
        Exchange& ex = *exchanges_.front();
        const int64_t now = loop.monotonicMs();
        if (ex.phase == Phase::Queued) {
            // What is still in the buffer belongs to an earlier exchange: left there it would
            // start this one's reply.
            std::string stale = std::exchange(held_, {});
            if (port.isOpen()) stale += port.readAll();
            if (!stale.empty()) logBadInput("late bytes of an earlier exchange thrown away", stale);
            if (!port.isOpen() || !port.write(ex.request)) {
                ex.phase = Phase::Done;
                exchanges_.pop_front();
                continue;
            }
            ex.phase = Phase::AwaitStart;
            ex.deadline = now + ex.timeoutMs;
        }
        if (port.isOpen()) held_ += port.readAll();
        if (ex.phase == Phase::AwaitStart) {
            const size_t start = held_.find('\0');
            const std::string stray = held_.substr(0, start);
            if (!stray.empty()) logBadInput("stray bytes before the reply skipped", stray);
            if (start == std::string::npos) {
                held_.clear();
                if (now <= ex.deadline) return;
                logBadInput("no reply within " + std::to_string(ex.timeoutMs / 1000) + " s", "");
                ex.phase = Phase::Done;
            } else {
                held_.erase(0, start);
                ex.phase = Phase::Collect;
                ex.deadline = now + kReplyWindowMs;
            }
        }
        if (ex.phase == Phase::Collect) {
            const size_t need =
                held_.size() >= 3 ? 4 + static_cast<unsigned char>(held_[2]) : SIZE_MAX;
            if (held_.size() >= need) {
                const std::string block = held_.substr(0, need);
                held_.erase(0, need);
                if (EMReplyBlockGood(block)) {
                    ex.reply = BytesToHex(block);
                } else {
                    logBadInput("reply with a wrong check byte taken as no reply", block);
                }
                ex.phase = Phase::Done;
            } else if (now > ex.deadline) {
                logBadInput("reply shorter than its LEN taken as no reply", held_);
                held_.clear();
                ex.phase = Phase::Done;
            } else {
                return;
            }
        }
        exchanges_.pop_front();
    }
}

std::string EasyCard::ChkRet(const std::string& reply) {
    Station& s = station();
    State& st = s.state();
    Screen& sc = s.screen();
    const std::string& op = st.gEMCmdName;
    const size_t n = reply.size();
    // The status word sits before the check byte; a reply too short for it gives what it has.
    const std::string status = n >= 6 ? reply.substr(n - 6, 4) : reply.substr(0, 4);
    auto trace = [&](const char* title) { s.ipass().WrEMLog(std::string(title) + "\r\n" + reply); };
    auto data = [&](size_t digits) { return reply.substr(std::min<size_t>(6, n), digits); };
    auto queryValues = [&] {
        const std::string d = data(80);
        auto at = [&](size_t from) { return d.size() > from ? d.substr(from, 6) : std::string(); };
        st.gACL_L = std::to_string(HexLE3ToLong(at(0)));
        st.gACB_L = std::to_string(HexLE3ToLong(at(6)));
        st.gACC_L = std::to_string(HexLE3ToLong(at(12)));
        st.gACCC_L = std::to_string(HexLE3ToLong(at(18)));
        st.gROAQ_L = HexLE3ToLong(at(68));
        sc["Text5"].setCaption("gACL_L = " + st.gACL_L + "\r\ngACB_L = " + st.gACB_L +
                               "\r\ngACC_L = " + st.gACC_L + "\r\ngACCC_L = " + st.gACCC_L +
                               "\r\ngROAQ_L = " + std::to_string(st.gROAQ_L));
        trace("PPR_SignOnQuery Respone_String");
    };

    if (status == "9000") {
        const bool expected = EMReplyDigits(op) == static_cast<int>(n);
        if (!expected) return "Success";
        if (op == "PPR_ReSet" || op == "PPR_ReSet_Offline") {
            const std::string d = data(500);
            (op == "PPR_ReSet" ? st.gEMResetData : st.gEMResetOfflineData) = d;
            st.gEMAutoLoadQuota = HexLE3ToLong(d.substr(398, 6));
            sc["Label83"].setCaption(d);
            if (op == "PPR_ReSet") {
                sc["Text6"].setCaption(d);
                trace("PPR_Reset Respone_String");
            } else {
                trace("PPR_ReSet_Offline Respone_String");
            }
        } else if (op == "SignOnQuery") {
            queryValues();
            sc["Label83"].setCaption(data(80));
        } else if (op == "SignOn") {
            mEMSignOnStatus = "9000";
            st.gEMSignOnData = data(58);
            trace("PPR_SignOn Respone_String");
            sc["Label83"].setCaption(st.gEMSignOnData);
        } else if (op == "PPR_EDCARead") {
            st.gPPR_EDCARead_Respone_String = data(320);
            const std::string& record = st.gPPR_EDCARead_Respone_String;
            st.gEMCardFunction =
                ToBinary8(static_cast<int16_t>(LeadingHexValue(record.substr(2, 2))));
            st.gCardAutoLoadValue = HexLE3ToLong(record.substr(4, 6));
            sc["Text4"].setCaption(
                "gPPR_EDCARead_Respone_String = " + record +
                "\r\ngEMCardFunction = " + st.gEMCardFunction +
                "\r\ngCardAutoLoadValue = " + std::to_string(st.gCardAutoLoadValue));
            trace("PPR_EDCARead Respone_String");
        } else if (op == "PPR_EDCADeduct") {
            trace("PPR_EDCADeduct Respone_String");
        }
        return "Success";
    }
    if (status == "640E" || status == "6418" || status == "6103") return status;
    if (status == "6304" || status == "6305") {
        if (op != "SignOnQuery") return "設備系統錯誤";
        queryValues();
        return status == "6304" ? "開始Offline" : "取得額度相關訊息";
    }
    if (status == "6308") {
        if (op == "SignOn" && n == 70) {
            mEMSignOnStatus = "6308";
            mEMReAuthNeeded = true;
            st.gEMSignOnData = data(58);
            sc["Label83"].setCaption(st.gEMSignOnData);
            trace("PPR_SignOn Respone_String");
        }
        return "請重新端末驗證";
    }
    return std::string(EMStatusText(status));
}

}  // namespace ps
