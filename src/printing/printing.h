// Receipts, slips, the closing report and printer paper warnings.
#pragma once

#include <memory>
#include <string>

#include "station/subsystem.h"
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

    // Used by payment reporting; filled by its owner.
    void PrintCostRec(const std::string& payCode, const std::string& amount,
                      const std::string& payMode);
    void PrintMemberPayRec(const std::string& payCode, const std::string& amount,
                           const std::string& payMode, const std::string& totalDue,
                           const std::string& paidAll);

    // Used by cash; filled by its owner.
    // Tells the server that a change hopper is out of service.
    void SendNoCoinWarning();
    void PrintSignin();  // site inspection sheet

    // Used by the shut-down; filled by its owner.
    // The serial receipt printer.
    SerialPort& MSComm2();

  private:
    std::unique_ptr<SerialPort> mscomm2_;
};

}  // namespace ps
