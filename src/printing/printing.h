// Receipts, slips, the closing report and printer paper warnings.
#pragma once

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
};

}  // namespace ps
