// Receipts, slips, the closing report and printer paper warnings.
#pragma once

#include <memory>

#include "core/subsystem.h"
#include "platform/serial_port.h"
#include "server/server_command.h"

namespace ps {

class Printing : public Subsystem {
  public:
    using Subsystem::Subsystem;

    // Used by server link; filled by its owner.
    void cmdPrintCheckData(const ServerCommand& c);
    void cmdStartPrintOldInvoice(const ServerCommand& c);
    void cmdRePrintData(const ServerCommand& c);

    // Used by the shut-down; filled by its owner.
    // The serial receipt printer.
    SerialPort& MSComm2();

  private:
    std::unique_ptr<SerialPort> mscomm2_;
};

}  // namespace ps
