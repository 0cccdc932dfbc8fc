// The daily payment logs of the PayLog folder.
#pragma once

#include <string>

#include "core/subsystem.h"

namespace ps {

class PaymentLogs : public Subsystem {
  public:
    using Subsystem::Subsystem;

    // One dated line in the day's payment log of its kind.
    void WrToLog(const std::string& text);
    void WrToLog_Member(const std::string& text);
    void WrToPaperLog(const std::string& text);
    void WrToPaperLog_Member(const std::string& text);
};

}  // namespace ps
