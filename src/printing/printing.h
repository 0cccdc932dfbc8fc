// Receipts, slips, the closing report and printer paper warnings.
#pragma once

#include <string>

#include "core/subsystem.h"
#include "server/server_command.h"

namespace ps {

class Printing : public Subsystem {
  public:
    using Subsystem::Subsystem;

    // Used by server link; filled by its owner.
    void cmdPrintCheckData(const ServerCommand& c);
    void cmdStartPrintOldInvoice(const ServerCommand& c);
    void cmdRePrintData(const ServerCommand& c);

    // Used by payment reporting; filled by its owner.
    void PrintCostRec(const std::string& payCode, const std::string& amount,
                      const std::string& payMode);
    void PrintMemberPayRec(const std::string& payCode, const std::string& amount,
                           const std::string& payMode, const std::string& totalDue,
                           const std::string& paidAll);
};

}  // namespace ps
