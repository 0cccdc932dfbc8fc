#include "core/error_log.h"

#include "core/text_file.h"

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

std::filesystem::path ErrorLogPath(const std::filesystem::path& home, const DateTime& at) {
    return home / "Log" / ("Err" + at.format("yyMMdd") + ".LOG");
}

bool AppendErrorLog(const std::filesystem::path& home, const DateTime& at, int number,
                    std::string_view source, std::string_view description) {
    return AppendBig5Line(ErrorLogPath(home, at), ErrorLogLine(at, number, source, description));
}

}  // namespace ps
