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

namespace {

// The day's file as plain text: joining a path part by part costs more than writing the line.
std::string errorLogFile(const std::filesystem::path& home, const DateTime& at) {
    std::string file = home.native();
    if (!file.empty() && file.back() != '/') file += '/';
    file += "Log/Err";
    file += at.format("yyMMdd");
    file += ".LOG";
    return file;
}

}  // namespace

std::filesystem::path ErrorLogPath(const std::filesystem::path& home, const DateTime& at) {
    return errorLogFile(home, at);
}

bool AppendErrorLog(const std::filesystem::path& home, const DateTime& at, int number,
                    std::string_view source, std::string_view description) {
    return AppendBig5Line(errorLogFile(home, at).c_str(),
                          ErrorLogLine(at, number, source, description));
}

}  // namespace ps
