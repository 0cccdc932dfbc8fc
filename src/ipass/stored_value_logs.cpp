// The stored-value transaction logs: the database rows of both readers, the e-money detail
// files, the EasyCard reader trace and the files that keep rows the database did not take.
#include "ipass/stored_value_logs.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>
#include <vector>

#include "core/file_sync.h"
#include "core/outside_text.h"
#include "core/regular_file.h"
#include "core/sites_place.h"
#include "core/text_file.h"
#include "ipass/ipass.h"
#include "station/station.h"

namespace ps {
namespace {

// A run of 1 to maxDigits digits at pos; pos moves past it.
std::optional<int> Number(std::string_view s, size_t& pos, size_t maxDigits) {
    size_t n = 0;
    int v = 0;
    while (pos < s.size() && n < maxDigits && std::isdigit(static_cast<unsigned char>(s[pos]))) {
        v = v * 10 + (s[pos++] - '0');
        ++n;
    }
    if (n == 0) return std::nullopt;
    return v;
}

bool Take(std::string_view s, size_t& pos, std::string_view any) {
    if (pos < s.size() && any.find(s[pos]) != std::string_view::npos) {
        ++pos;
        return true;
    }
    return false;
}

enum class HalfOfDay { kMorning, kAfternoon };

// "上午" (morning) or "下午" (afternoon) at pos; pos moves past it.
std::optional<HalfOfDay> TakeHalfOfDay(std::string_view s, size_t& pos) {
    for (const auto& [word, half] : {std::pair{std::string_view("上午"), HalfOfDay::kMorning},
                                     std::pair{std::string_view("下午"), HalfOfDay::kAfternoon}}) {
        if (s.substr(pos).starts_with(word)) {
            pos += word.size();
            return half;
        }
    }
    return std::nullopt;
}

int DaysInMonth(int y, int m) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : kDays[m - 1];
}

}  // namespace

std::string LogTimeText(const DateTime& t) {
    return t.format("yyyy/MM/dd HH:mm:ss");
}

std::optional<DateTime> ParseLogDateTime(std::string_view s) {
    size_t pos = 0;
    DateTime d;
    const auto y = Number(s, pos, 4);
    if (!y || pos != 4 || !Take(s, pos, "/-")) return std::nullopt;
    const auto m = Number(s, pos, 2);
    if (!m || !Take(s, pos, "/-")) return std::nullopt;
    const auto day = Number(s, pos, 2);
    if (!day) return std::nullopt;
    d.year = *y;
    d.month = *m;
    d.day = *day;
    if (d.month < 1 || d.month > 12 || d.day < 1 || d.day > DaysInMonth(d.year, d.month))
        return std::nullopt;
    if (pos == s.size()) return d;
    if (!Take(s, pos, " ")) return std::nullopt;
    while (Take(s, pos, " ")) {
    }
    // A car-park server on a Taiwanese Windows writes the 12-hour clock with its half of the day
    // before the time: "2024/3/5 上午 09:30:00", "2024/3/5 下午 12:05:00".
    const auto half = TakeHalfOfDay(s, pos);
    if (half) {
        if (!Take(s, pos, " ")) return std::nullopt;
        while (Take(s, pos, " ")) {
        }
    }
    const auto h = Number(s, pos, 2);
    if (!h || !Take(s, pos, ":")) return std::nullopt;
    const auto mi = Number(s, pos, 2);
    if (!mi) return std::nullopt;
    std::optional<int> sec = 0;
    if (Take(s, pos, ":")) sec = Number(s, pos, 2);
    if (!sec || pos != s.size() || *h > 23 || *mi > 59 || *sec > 59) return std::nullopt;
    if (half && (*h < 1 || *h > 12)) return std::nullopt;
    d.hour = half ? *h % 12 + (*half == HalfOfDay::kAfternoon ? 12 : 0) : *h;
    d.minute = *mi;
    d.second = *sec;
    return d;
}

std::string DetailLine(const DateTime& now, const StoredValueRow& r,
                       const std::optional<std::string>& deviceId) {
    const auto login = ParseLogDateTime(r.LoginDate);
    std::string line = LogTimeText(now) + "_" + EscapedOutside(r.UserID) + "_" +
                       (login ? LogTimeText(*login) : EscapedOutside(r.LoginDate)) + "_" +
                       std::to_string(r.InitBalance) + "_" + std::to_string(r.TranAmount) + "_" +
                       std::to_string(r.TranBalance) + "_" + r.CradInfo + "_" + r.RequestComm +
                       "_" + r.ResponeComm;
    if (deviceId) line += "_" + EscapedOutside(*deviceId);
    return line;
}

std::string LostRowText(const DateTime& now, const StoredValueRow& r) {
    return LogTimeText(now) + "," + EscapedOutside(r.UserID) + "," + EscapedOutside(r.LoginDate) +
           "," + std::to_string(r.InitBalance) + "," + std::to_string(r.TranAmount) + "," +
           std::to_string(r.TranBalance) + "," + r.CradInfo + "," + r.RequestComm + "," +
           r.ResponeComm + ",0";
}

std::unique_ptr<Database> OpenLogDatabase(Station& s, const char* file, std::string& why) {
    const auto path = s.path(file);
    if (!OwnName(&s.programFolder(), path)) {
        why = LinkNotMovedAside(errno);
        return nullptr;
    }
    return s.platform().openDatabase(path, why);
}

namespace {

constexpr std::string_view kIPassInsert =
    "INSERT INTO IPassLog (LogTime,UserID,LoginDate,InitBalance,TranAmount,TranBalance,CradInfo,"
    "RequestComm,ResponeComm,CheckDone) VALUES (?,?,?,?,?,?,?,?,?,0)";
constexpr std::string_view kEMInsert =
    "INSERT INTO EMLog (LogTime,UserID,LoginDate,InitBalance,TranAmount,TranBalance,CradInfo,"
    "RequestComm,ResponeComm,CheckDone,DeviceID) VALUES (?,?,?,?,?,?,?,?,?,0,?)";

std::vector<DbValue> RowValues(const DateTime& now, const StoredValueRow& r) {
    return {LogTimeText(now),
            r.UserID,
            r.LoginDate,
            int64_t{r.InitBalance},
            int64_t{r.TranAmount},
            int64_t{r.TranBalance},
            r.CradInfo,
            r.RequestComm,
            r.ResponeComm};
}

// A file of its own for a lost row: the second's name, or that name with _2, _3 ... when a row
// of the same second is already kept there.
std::filesystem::path FreeErrorFile(const std::filesystem::path& folder, const DateTime& now) {
    const std::string stem = now.format("yyyyMMdd_HHmmss");
    std::error_code ec;
    auto file = folder / (stem + ".txt");
    for (int n = 2; std::filesystem::exists(file, ec); ++n) {
        file = folder / (stem + "_" + std::to_string(n) + ".txt");
    }
    return file;
}

// What the system said where a write failed: the folder that could not be made, else the write.
std::string WriteFailure(const std::error_code& folder, int error) {
    return folder ? folder.message() : std::strerror(error ? error : EIO);
}

// Appends a line to a day's file, its folder made first; false with what the system said.
bool AppendToDayFile(const ProgramFolder& in, const std::filesystem::path& file,
                     std::string_view line, std::string& why) {
    std::error_code ec;
    MakeRealFolder(&in, file.parent_path(), ec);
    int error = 0;
    if (AppendBig5Line(file.c_str(), line, error, {}, &in)) return true;
    why = WriteFailure(ec, error);
    return false;
}

// Keeps a lost row in a file of its own below folder; false with what the system said, and the
// file it could not write.
bool KeepLostRow(const ProgramFolder& in, const std::filesystem::path& folder, const DateTime& now,
                 std::string_view text, std::filesystem::path& file, std::string& why) {
    std::error_code ec;
    MakeRealFolder(&in, folder, ec);
    file = FreeErrorFile(folder, now);
    errno = 0;
    if (!WriteRefused(file) && WriteBig5FileAtomic(file, std::string(text) + "\r\n", &in))
        return true;
    why = WriteFailure(ec, errno);
    return false;
}

// The write-down of a row neither the database nor its file took: the row as the file would have
// held it, its outside text escaped there once.
std::string RowLost(const std::filesystem::path& file, const std::string& why,
                    const std::string& text) {
    return " row lost, cannot write " + file.string() + " (" + why + "): " + text;
}

// Writes one row; false with the reason when the database did not take it.
bool InsertRow(Station& s, const char* file, std::string_view table, std::string_view insert,
               std::vector<DbValue> values, std::string& why) {
    auto db = OpenLogDatabase(s, file, why);
    if (!db) return false;
    if (!db->execute(table) || !db->execute(insert, values)) {
        why = db->lastError();
        return false;
    }
    return true;
}

}  // namespace

void IPass::AddIPassLog(std::string UserID, const std::string& LoginDate, int16_t InitBalance,
                        int16_t TranAmount, int16_t TranBalance, const std::string& CradInfo,
                        const std::string& RequestComm, std::string ResponeComm) {
    Station& s = station();
    if (UserID.size() == 8) UserID += "-P";
    // The reader's sign-on fields travel with every row, so the row can be checked later.
    ResponeComm += mIPassStep1Data + mIPassStep1Tail;
    const StoredValueRow row{std::move(UserID), LoginDate, InitBalance, TranAmount,
                             TranBalance,       CradInfo,  RequestComm, std::move(ResponeComm)};
    const DateTime now = s.loop().now();
    std::string why;
    if (!InsertRow(s, "IPass.db", kIPassLogTable, kIPassInsert, RowValues(now, row), why)) {
        // The row is kept in a file for the operator instead of being lost.
        s.AddList3Debug(" -1 AddIPassLog " + why);
        s.WrErrLog(-1, "AddIPassLog", " IPass.db: " + why + "; row kept in IPassErr");
        const std::string text = LostRowText(now, row);
        std::filesystem::path file;
        if (!KeepLostRow(s.programFolder(), s.path("IPassErr"), now, text, file, why))
            s.WriteDown(-1, "AddIPassLog", RowLost(file, why, text));
        return;
    }
    WrEMoneyDetail(1, DetailLine(now, row, std::nullopt));
}

void IPass::AddEMLog(const std::string& UserID, const std::string& LoginDate, int16_t InitBalance,
                     int16_t TranAmount, int16_t TranBalance, const std::string& CradInfo,
                     const std::string& RequestComm, const std::string& ResponeComm) {
    Station& s = station();
    const StoredValueRow row{UserID,      LoginDate, InitBalance, TranAmount,
                             TranBalance, CradInfo,  RequestComm, ResponeComm};
    const std::string& device = s.settings().gEMDeviceID;
    const DateTime now = s.loop().now();
    auto values = RowValues(now, row);
    values.emplace_back(device);
    std::string why;
    const bool stored = InsertRow(s, "EM.db", kEMLogTable, kEMInsert, std::move(values), why);
    if (!stored) why = "EM.db: " + why;
    if (stored && !WrEMoneyDetail(0, DetailLine(now, row, device))) why = "detail line not written";
    if (!why.empty()) {
        s.AddList3Debug(" -1 AddEMLog " + why);
        WrEM(LostRowText(now, row));
    }
}

bool IPass::WrEMoneyDetail(uint8_t kind, const std::string& line) {
    Station& s = station();
    const DateTime now = s.loop().now();
    const std::string day = now.format("yyyyMMdd");
    const char* scheme = kind == 1 ? "_IPass_" : kind == 0 ? "_EM_" : nullptr;
    if (!scheme) return true;
    const auto root = s.platformConfig().folder("EMoneyDetail", "E_Money_Detail");
    // A detail folder that is not there (a network share not mounted) takes nothing, nor one
    // reached through a link that is not the site's (core/sites_place.h).
    const Folder detail = OpenSitesPlace(root, s.home(), SitesUse::Folder);
    if (detail.refused) {
        s.SayNotSitesWord("WrEMoneyDetail", root, detail.why, "no e-money detail line is written");
        return true;
    }
    if (!detail.ok() && (detail.error == ENOENT || detail.error == ENOTDIR)) return true;
    const auto file = root / day / (s.settings().gStationID + scheme + day + ".LOG");
    // A folder that could not be looked at (no file descriptor left) is said as a write that
    // failed.
    std::string why = detail.why;
    if (detail.ok()) {
        // The day's folder made and written in as judged: by the handle's name, so nothing
        // swapped in on the way after the look is reached.
        const SitesPlace dayFolder = OpenSitesPlace(root / day, s.home(), SitesUse::Folder, true);
        why = dayFolder.why;
        if (dayFolder.refused)
            s.SayNotSitesWord("WrEMoneyDetail", root / day, why,
                              "no e-money detail line is written");
        if (dayFolder.ok() &&
            AppendToDayFile(s.programFolder(),
                            HandleName(dayFolder) + "/" + file.filename().string(), line, why))
            return true;
    }
    // The station number in the name is a setting's text.
    s.WrErrLog(-1, "WrEMoneyDetail",
               " cannot write " + QuotedOutside(file.string()) + " (" + why + ")");
    return false;
}

void IPass::WrEMLog(const std::string& text) {
    Station& s = station();
    const DateTime now = s.loop().now();
    const auto file = s.path("EMLog") / (now.format("yyyyMMdd") + ".txt");
    std::string why;
    // The entry is written as a line of its own, so an empty line follows every entry.
    if (!AppendToDayFile(s.programFolder(), file, LogTimeText(now) + "  " + text + "\r\n", why))
        s.WrErrLog(-1, "WrEMLog",
                   " cannot write the reader trace " + file.string() + " (" + why + ")");
}

void IPass::WrEM(const std::string& text) {
    Station& s = station();
    std::filesystem::path file;
    std::string why;
    if (!KeepLostRow(s.programFolder(), s.path("EMErr"), s.loop().now(), text, file, why))
        s.WriteDown(-1, "WrEM", RowLost(file, why, text));
}

}  // namespace ps
