#include "core/error_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>

#include "core/bounded_read.h"
#include "core/regular_file.h"
#include "core/text_file.h"
#include "platform/text_codec.h"

namespace ps {

std::string ErrorLogLine(const DateTime& at, int number, std::string_view source,
                         std::string_view description) {
    std::string line = at.format("HH:mm:ss");
    line += number < 0 ? std::to_string(number) : " " + std::to_string(number);
    line += ",";
    line += source;
    line += description;
    return line;
}

std::string ErrorLogDay(const DateTime& at) {
    return at.format("yyMMdd");
}

namespace {

// The day's file as plain text: joining a path part by part costs more than writing the line.
std::string errorLogFile(const std::filesystem::path& home, std::string_view day) {
    std::string file = home.native();
    if (!file.empty() && file.back() != '/') file += '/';
    file += "Log/Err";
    file += day;
    file += ".LOG";
    return file;
}

bool Digits(std::string_view s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// A source as the station writes one: a procedure's name, perhaps with words or quoted outside
// texts after it, one blank apart. A line read back is a write-down from some source only when
// what stands before its description is one, not where the description closes another's words.
bool IsSourceText(std::string_view s) {
    size_t i = 0;
    const auto word = [&] {
        const size_t from = i;
        while (i < s.size() && ((s[i] >= 'A' && s[i] <= 'Z') || (s[i] >= 'a' && s[i] <= 'z') ||
                                (s[i] >= '0' && s[i] <= '9') || s[i] == '_'))
            ++i;
        return i > from;
    };
    const auto quoted = [&] {
        if (i >= s.size() || s[i] != '"') return false;
        for (++i; i < s.size(); ++i) {
            if (s[i] == '\\') {
                ++i;
            } else if (s[i] == '"') {
                ++i;
                return true;
            }
        }
        return false;
    };
    if (!word()) return false;
    while (i < s.size()) {
        if (s[i++] != ' ' || !(word() || quoted())) return false;
    }
    return true;
}

}  // namespace

std::filesystem::path ErrorLogPath(const std::filesystem::path& home, const DateTime& at) {
    return errorLogFile(home, ErrorLogDay(at));
}

std::filesystem::path ErrorLogPathOfDay(const std::filesystem::path& home, std::string_view day) {
    return errorLogFile(home, day);
}

bool AppendErrorLog(const std::filesystem::path& home, const DateTime& at, int number,
                    std::string_view source, std::string_view description) {
    return AppendBig5Line(errorLogFile(home, ErrorLogDay(at)).c_str(),
                          ErrorLogLine(at, number, source, description));
}

RegularFile OpenErrorLogToRead(const std::filesystem::path& log) {
    // The day's log stands in Log of the program folder, whatever folder Log is: what another
    // user wrote there is none of the station's lines.
    const ProgramFolder home(FolderOf(FolderOf(log)), [](const MovedAside&) {});
    return OpenMoneyFile(log, O_RDONLY, 0644, &home);
}

std::optional<std::string> ReadErrorLogBytes(const std::filesystem::path& log) {
    const RegularFile opened = OpenErrorLogToRead(log);
    if (opened.fd < 0) return std::nullopt;
    struct stat st {};
    std::optional<std::string> bytes;
    if (::fstat(opened.fd, &st) == 0) {
        const auto size = static_cast<uint64_t>(st.st_size);
        const uint64_t from = size > kErrorLogLimit ? size - kErrorLogLimit : 0;
        bytes = ReadBytesAt(opened.fd, from, static_cast<size_t>(size - from));
        // Read from within a line: the lines begin after its end.
        if (bytes && from > 0) bytes->erase(0, std::min(bytes->find('\n'), bytes->size() - 1) + 1);
    }
    ::close(opened.fd);
    return bytes;
}

std::optional<std::vector<std::string>> ReadErrorLogLines(const std::filesystem::path& log) {
    const auto bytes = ReadErrorLogBytes(log);
    if (!bytes) return std::nullopt;
    return SplitLines(Big5ToUtf8(*bytes));
}

std::optional<ErrorLogLineParts> ParseErrorLogLine(std::string_view line) {
    // "HH:mm:ss"
    if (line.size() < 11 || !Digits(line.substr(0, 2)) || line[2] != ':' ||
        !Digits(line.substr(3, 2)) || line[5] != ':' || !Digits(line.substr(6, 2)))
        return std::nullopt;
    const size_t comma = line.find(',', 8);
    if (comma == std::string_view::npos) return std::nullopt;
    const std::string_view sign = line.substr(8, 1);
    const std::string_view digits = line.substr(9, comma - 9);
    if ((sign != " " && sign != "-") || !Digits(digits)) return std::nullopt;
    int number = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return ErrorLogLineParts{sign == "-" ? -number : number, line.substr(comma + 1)};
}

bool SaysWriteDown(std::string_view line, std::optional<SourceSpan> span, int number,
                   std::string_view source, std::string_view description) {
    const auto parts = ParseErrorLogLine(line);
    if (!parts || parts->number != number) return false;
    if (!span) {
        const std::string_view text = parts->text;
        if (!text.ends_with(description)) return false;
        const std::string_view before = text.substr(0, text.size() - description.size());
        return source.empty() ? IsSourceText(before) : before == source;
    }
    const std::string_view own = line.substr(std::min(span->at, line.size()));
    return (source.empty() || own.substr(0, span->size) == source) &&
           own.substr(std::min(span->size, own.size())) == description;
}

}  // namespace ps
