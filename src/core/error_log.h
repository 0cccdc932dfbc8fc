// The daily error log Log/ErrYYMMDD.LOG: one line per run-time failure of a handler.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/clock.h"

namespace ps {

// "HH:mm:ss", the number (a blank before it unless negative), ",", source and description.
std::string ErrorLogLine(const DateTime& at, int number, std::string_view source,
                         std::string_view description);
std::filesystem::path ErrorLogPath(const std::filesystem::path& home, const DateTime& at);
// Appends the line; false when the log could not be written.
bool AppendErrorLog(const std::filesystem::path& home, const DateTime& at, int number,
                    std::string_view source, std::string_view description);

}  // namespace ps
