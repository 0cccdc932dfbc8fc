// The daily payment logs of the PayLog folder: one dated line for every coin and note credited
// and for every request to and reply from the credit-card terminal, in Big5 with CR LF. A line
// the disk does not take is kept until it does (station/own_logs.h), and said on the debug list
// and in the error log; the caller always goes on.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "station/subsystem.h"

namespace ps {

// The day's file of a writer: PayLog/<prefix><year>_<month>_<day>.Log, month and day without
// leading zeros (2021_12_4.Log).
std::filesystem::path PaymentLogPath(const std::filesystem::path& home, std::string_view prefix,
                                     const DateTime& at);
// How a log line gives the time it was written: the short date and the long time (2021/12/4
// 09:05:07).
std::string PaymentLogTime(const DateTime& at);

class PaymentLogs : public Subsystem {
  public:
    using Subsystem::Subsystem;

    // Coins and notes: the time, two blanks and the text (id, tab, value and "元").
    void WrToLog(const std::string& text);
    void WrToLog_Member(const std::string& text);
    void WrToPaperLog(const std::string& text);
    void WrToPaperLog_Member(const std::string& text);
    // The same for a payment of that charging mode (Lab_Mode): a monthly rent's into the
    // members' log, any other into the plain one.
    void WrToLogOfMode(std::string_view mode, const std::string& text);
    void WrToPaperLogOfMode(std::string_view mode, const std::string& text);
    // Credit-card terminal: the time, two blanks, then the three texts three blanks apart.
    void WrToCCCLog(const std::string& what, const std::string& id, const std::string& detail);

  private:
    void write(std::string_view writer, std::string_view prefix, const std::string& text);
};

}  // namespace ps
