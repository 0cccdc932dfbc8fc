// The daily error log Log/ErrYYMMDD.LOG: one line per run-time failure of a handler.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"

namespace ps {

// "HH:mm:ss", the number (a blank before it unless negative), ",", source and description.
std::string ErrorLogLine(const DateTime& at, int number, std::string_view source,
                         std::string_view description);
// The day a log belongs to, as its name gives it: yyMMdd.
std::string ErrorLogDay(const DateTime& at);
std::filesystem::path ErrorLogPath(const std::filesystem::path& home, const DateTime& at);
std::filesystem::path ErrorLogPathOfDay(const std::filesystem::path& home, std::string_view day);
// Appends the line; false when the log could not be written.
bool AppendErrorLog(const std::filesystem::path& home, const DateTime& at, int number,
                    std::string_view source, std::string_view description);

struct RegularFile;
// A day's log opened to read the station's own lines back: never through a link, a regular file of
// one name of the site's owners (core/regular_file.h: another user's is refused, EPERM), never
// waited on. The caller closes it.
RegularFile OpenErrorLogToRead(const std::filesystem::path& log);
// A day's log read back as OpenErrorLogToRead opens it, and no more than its newest kErrorLogLimit
// bytes, past any size a day writes (a log grown larger is read from the first whole line of those,
// where the newest lines are). nullopt when it cannot be read.
constexpr size_t kErrorLogLimit = 256u << 20;
std::optional<std::string> ReadErrorLogBytes(const std::filesystem::path& log);
// Its lines as UTF-8, without their ends.
std::optional<std::vector<std::string>> ReadErrorLogLines(const std::filesystem::path& log);

// A whole line of the log as the station writes it: its number, and its source and description
// run together (what follows the first ","). Nullopt for a line that does not begin with the time
// and the number.
struct ErrorLogLineParts {
    int number = 0;
    std::string_view text;
};
std::optional<ErrorLogLineParts> ParseErrorLogLine(std::string_view line);

// Where a line's source sits in it, as the station knows of a line it made; a line read back from
// the log tells only its source and description run together.
struct SourceSpan {
    size_t at = 0;
    size_t size = 0;
};
// The one question every look-up of a money write-down asks: this line of the error log is the
// write-down of this number, made in source (empty: any source the station writes) and saying
// description.
bool SaysWriteDown(std::string_view line, std::optional<SourceSpan> span, int number,
                   std::string_view source, std::string_view description);

}  // namespace ps
