// The open payment kept in the error log while its journal's name is in doubt
// (reporting/open_payment.h): each record of the payment in a line of its own, from the moment the
// journal is found to have lost its name until the payment is settled, and a line that says it is.
// A start that finds no payment in the journal takes the last one the log holds unsettled (a kill
// came while no file under the name held it); one the journal holds is taken from the journal as
// ever. The lines are no money of their own: the payment is reported or written down once, by
// the station that settles it or by the start that takes it back.
#include <unistd.h>

#include <algorithm>

#include "core/error_log.h"
#include "core/outside_text.h"
#include "core/regular_file.h"
#include "core/text_file.h"
#include "reporting/reporting.h"
#include "station/station.h"

namespace ps {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSource = "PayOpen";
constexpr std::string_view kKeptHead =
    "the open payment as it stands, kept in this log while its journal's name is in doubt (no "
    "money of its own: a start that finds no journal takes it from here): ";
constexpr std::string_view kKeptSettled = "the open payment kept in this log above is settled";

// The day's error log and the newest one before it: a payment left by a kill is in one of them,
// unless the station stayed down more than a day and its journal held nothing.
std::vector<fs::path> LatestErrorLogs(const fs::path& home, const DateTime& now) {
    const fs::path today = ErrorLogPath(home, now);
    std::error_code ec;
    std::string before;
    const std::string todayName = today.filename().string();
    for (const FolderEntry& e : ListFolder(OpenFolder(nullptr, today.parent_path(), false), ec))
        if (e.regular && e.name.starts_with("Err") && e.name.ends_with(".LOG") &&
            e.name.size() == todayName.size() && e.name < todayName && e.name > before)
            before = e.name;
    std::vector<fs::path> logs;
    if (!before.empty()) logs.push_back(today.parent_path() / before);
    logs.push_back(today);
    return logs;
}

}  // namespace

void Reporting::PaymentKeptInLog(const std::string& line) {
    LogFailure(kSource, std::string(kKeptHead) + EscapedOutside(line));
}

void Reporting::PaymentKeptInLogSettled() {
    LogFailure(kSource, kKeptSettled);
}

std::optional<std::string> Reporting::PaymentLeftInLog() {
    Station& s = station();
    const std::string head = std::string(kSource) + " " + std::string(kKeptHead);
    const std::string settled = std::string(kSource) + " " + std::string(kKeptSettled);
    std::optional<std::string> kept;
    for (const fs::path& log : LatestErrorLogs(s.home(), s.loop().now())) {
        const auto lines = ReadErrorLogLines(log);
        if (!lines) {
            // Another user's file under the log's name holds no payment of the station's: kept
            // aside for the operator, and said.
            const RegularFile opened = OpenErrorLogToRead(log);
            if (opened.fd >= 0) ::close(opened.fd);
            if (opened.error == EPERM) OwnMoneyName(&s.programFolder(), log);
            continue;
        }
        for (const std::string& line : *lines) {
            const auto parts = ParseErrorLogLine(line);
            if (!parts || parts->number != -1) continue;
            if (parts->text == settled) {
                kept.reset();
            } else if (parts->text.starts_with(head)) {
                kept = UnescapedOutside(parts->text.substr(head.size()));
            }
        }
    }
    return kept;
}

}  // namespace ps
