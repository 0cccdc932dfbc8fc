// Formats of the stored-value transaction logs: the time texts, the row as the detail file and
// the error files write it, and the tables as the databases hold them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clock.h"

namespace ps {

class Database;
class Station;

// The one time form of the logs and of the server's log upload: yyyy/MM/dd HH:mm:ss.
std::string LogTimeText(const DateTime& t);
// A date-time as the server and the card flows give one: yyyy/M/d with "/" or "-", optionally
// followed by H:m or H:m:s; nothing unless the whole text is such a date-time.
std::optional<DateTime> ParseLogDateTime(std::string_view text);

struct StoredValueRow {
    std::string UserID;
    std::string LoginDate;
    int16_t InitBalance = 0;
    int16_t TranAmount = 0;
    int16_t TranBalance = 0;
    std::string CradInfo;
    std::string RequestComm;
    std::string ResponeComm;
};

// The line of the e-money detail file, fields joined by "_", the login date in the log's time
// form when it is a date-time; the EasyCard line ends with its device id.
std::string DetailLine(const DateTime& now, const StoredValueRow& r,
                       const std::optional<std::string>& deviceId);
// A lost row as one text: time, the eight values and the check mark 0, joined by ",".
std::string LostRowText(const DateTime& now, const StoredValueRow& r);

inline constexpr std::string_view kIPassLogTable =
    "CREATE TABLE IF NOT EXISTS IPassLog(LogTime TEXT, UserID TEXT, LoginDate TEXT, "
    "InitBalance INTEGER, TranAmount INTEGER, TranBalance INTEGER, CradInfo TEXT, "
    "RequestComm TEXT, ResponeComm TEXT, CheckDone INTEGER)";
inline constexpr std::string_view kEMLogTable =
    "CREATE TABLE IF NOT EXISTS EMLog(LogTime TEXT, UserID TEXT, LoginDate TEXT, "
    "InitBalance INTEGER, TranAmount INTEGER, TranBalance INTEGER, CradInfo TEXT, "
    "RequestComm TEXT, ResponeComm TEXT, CheckDone INTEGER, DeviceID TEXT)";

// Opens a card log's database in the program folder (IPass.db, EM.db) as the station's own: a
// link in its place is moved aside and said first, so no row goes to a file outside the folder.
std::unique_ptr<Database> OpenLogDatabase(Station& s, const char* file, std::string& why);

}  // namespace ps
