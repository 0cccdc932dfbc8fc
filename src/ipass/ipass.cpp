#include "ipass/ipass.h"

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

Timer& IPass::Timer31() {
    if (!timer31_) {
        timer31_ = station().loop().createTimer("Timer31");
        timer31_->setInterval(2000);
    }
    return *timer31_;
}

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
                             "GetIPassLog date is not a date-time: \"" + SanitizeUtf8(when) + "\"");
    }
    std::string why;
    auto db = s.platform().openDatabase(s.path("IPass.db"), why);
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
            s.AddList3Debug(" -1 GetIPassLog " + key + " not confirmed; upload stopped");
            return;
        }
    }
}
void IPass::EnableTimer31() {}
IPass::~IPass() = default;

std::string IPass::IPassStatusMessage(std::string_view code) {
    auto status = LookUpIPassStatus(code);
    station().state().gIPassWriteError = status.writeError;
    return std::move(status.text);
}

// The port and timers exist from first use; their owner gives them settings and handlers.
SerialPort& IPass::MSComm18() {
    return lazyPort(mscomm18_);
}
Timer& IPass::Timer18() {
    if (!timer18_) timer18_ = station().loop().createTimer("Timer18");
    return *timer18_;
}
Timer& IPass::Timer19() {
    if (!timer19_) timer19_ = station().loop().createTimer("Timer19");
    return *timer19_;
}
Timer& IPass::Timer_IPass_Clear() {
    if (!timerIPassClear_) timerIPassClear_ = station().loop().createTimer("Timer_IPass_Clear");
    return *timerIPassClear_;
}

// Filled by the iPass work; until then the reader's display is left as it is.
void IPass::InitIPassLCD() {}

// Made on first use; their owners give them intervals and handlers.
Timer& IPass::Timer_ForceIPass() {
    if (!timerForceIPass_) timerForceIPass_ = station().loop().createTimer("Timer_ForceIPass");
    return *timerForceIPass_;
}
Timer& IPass::Timer_IPass() {
    if (!timerIPass_) timerIPass_ = station().loop().createTimer("Timer_IPass");
    return *timerIPass_;
}
SerialPort& IPass::MSComm_CCC() {
    return lazyPort(mscommCCC_);
}

// The terminal's request; filled by its owner. Nothing to send until then: the caller sends
// nothing for an empty request.
std::string IPass::CreditCard_Transaction(const std::string&, const std::string&) {
    return {};
}

}  // namespace ps
