#include "ipass/ipass.h"

#include "core/outside_text.h"
#include "ipass/ipass_status.h"
#include "ipass/stored_value_logs.h"
#include "platform/tcp_socket.h"
#include "platform/text_codec.h"
#include "station/station.h"

namespace ps {
namespace {

// Error number of a database that cannot be opened or read.
constexpr int kErrDatabase = 3709;

}  // namespace

// The answer to a card's blacklist query: "1" blacklisted, "2" close its autoload; either
// leaves the other flag as it was.
void IPass::cmdIPassBLUserRespone(const ServerCommand& c) {
    const std::string& answer = c.f(1);
    if (answer == "1") {
        mBLBlacklisted = true;
    } else if (answer == "2") {
        mBLCloseAutoload = true;
    } else {
        mBLBlacklisted = false;
        mBLCloseAutoload = false;
    }
    mBLReplied = true;
}

void IPass::cmdRevIPassSuccess(const ServerCommand& c) {
    station().state().gIPassLogAck = c.f(1);
}

// The server collects the iPass rows after a date-time, one at a time: each row waits for its
// confirmation, which arrives as a further message handled inside the wait. Nothing is marked
// in the table; an unconfirmed row goes again with the next collection.
void IPass::cmdGetIPassLog(const ServerCommand& c) {
    Station& s = station();
    const std::string& when = c.f(1);
    const auto after = ParseLogDateTime(when);
    // Only a whole date-time goes to the query, and only as a bound value.
    if (!after) {
        s.AddList3Debug(" -13 GetIPassLog date refused");
        throw CommandFailure(kErrNotANumber,
                             "GetIPassLog date is not a date-time: " + QuotedOutside(when));
    }
    std::string why;
    auto db = OpenLogDatabase(s, "IPass.db", why);
    if (!db || !db->execute(kIPassLogTable)) {
        throw CommandFailure(kErrDatabase, "IPass.db: " + (db ? db->lastError() : why));
    }
    const auto rows = db->query(
        "SELECT LogTime,UserID,LoginDate,InitBalance,TranAmount,TranBalance,CradInfo,"
        "RequestComm,ResponeComm FROM IPassLog WHERE LogTime > ? ORDER BY LogTime",
        {LogTimeText(*after)});
    if (!rows) throw CommandFailure(kErrDatabase, "IPass.db: " + db->lastError());
    db.reset();
    for (const auto& row : *rows) {
        if (c.socket().state() != kSockConnected) return;
        auto asLogTime = [](const DbValue& v) {
            const auto t = ParseLogDateTime(DbText(v));
            return t ? LogTimeText(*t) : DbText(v);
        };
        const std::string key = asLogTime(row[0]);
        c.replyAlways("AddIPassLogComm?" + key + "?" + DbText(row[1]) + "?" + asLogTime(row[2]) +
                      "?" + DbText(row[3]) + "?" + DbText(row[4]) + "?" + DbText(row[5]) + "?" +
                      DbText(row[6]) + "?" + DbText(row[7]) + "?" + DbText(row[8]) + "?OK");
        bool confirmed = false;
        for (int wait = 0; wait < 6 && !confirmed; ++wait) {
            s.Delay(1);
            confirmed = s.state().gIPassLogAck == key;
        }
        if (!confirmed) {
            s.AddList3Debug(" -1 GetIPassLog " + QuotedOutside(key) +
                            " not confirmed; upload stopped");
            return;
        }
    }
}
void IPass::EnableTimer31() {
    Timer31().setEnabled(true);
}
IPass::~IPass() = default;

std::string IPass::IPassStatusMessage(std::string_view code) {
    auto status = LookUpIPassStatus(code);
    station().state().gIPassWriteError = status.writeError;
    return std::move(status.text);
}

// The port and timers exist from first use, each timer with its interval and handler.
SerialPort& IPass::MSComm18() {
    if (!mscomm18_) {
        lazyPort(mscomm18_);
        mscomm18_->onReceive(station().guarded("MSComm18_OnComm", [this] { MSComm18_OnComm(); }));
    }
    return *mscomm18_;
}

Timer& IPass::ownTimer(std::unique_ptr<Timer>& slot, const char* name, int ms,
                       void (IPass::*tick)()) {
    if (!slot) {
        slot = station().loop().createTimer(name);
        slot->setInterval(ms);
        slot->onTick(
            station().guarded(std::string(name) + "_Timer", [this, tick] { (this->*tick)(); }));
    }
    return *slot;
}

Timer& IPass::Timer17() {
    return ownTimer(timer17_, "Timer17", 1000, &IPass::Timer17_Timer);
}
Timer& IPass::Timer18() {
    return ownTimer(timer18_, "Timer18", 500, &IPass::Timer18_Timer);
}
Timer& IPass::Timer31() {
    return ownTimer(timer31_, "Timer31", 2000, &IPass::Timer31_Timer);
}
Timer& IPass::Timer19() {
    return ownTimer(timer19_, "Timer19", 1000, &IPass::Timer19_Timer);
}
Timer& IPass::Timer_ForceIPass() {
    return ownTimer(timerForceIPass_, "Timer_ForceIPass", 500, &IPass::Timer_ForceIPass_Timer);
}
Timer& IPass::Timer_IPass_Clear() {
    return ownTimer(timerIPassClear_, "Timer_IPass_Clear", 5000, &IPass::Timer_IPass_Clear_Timer);
}
Timer& IPass::Timer_IPass() {
    return ownTimer(timerIPass_, "Timer_IPass", 3000, &IPass::Timer_IPass_Timer);
}
SerialPort& IPass::MSComm_CCC() {
    if (!mscommCCC_) {
        lazyPort(mscommCCC_);
        mscommCCC_->onReceive(
            station().guarded("MSComm_CCC_OnComm", [this] { MSComm_CCC_OnComm(); }));
    }
    return *mscommCCC_;
}

}  // namespace ps
