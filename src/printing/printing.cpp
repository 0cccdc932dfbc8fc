#include "printing/printing.h"

#include "station/station.h"
#include "server/server_link.h"

namespace ps {

// Server commands of the printing work; filled by its owner.
void Printing::cmdPrintCheckData(const ServerCommand&) {}
void Printing::cmdStartPrintOldInvoice(const ServerCommand&) {}
void Printing::cmdRePrintData(const ServerCommand&) {}

// Used by payment reporting; filled by the receipt-printing work, harmless until then.
void Printing::PrintCostRec(const std::string&, const std::string&, const std::string&) {}
void Printing::PrintMemberPayRec(const std::string&, const std::string&, const std::string&,
                                 const std::string&, const std::string&) {}

SerialPort& Printing::MSComm2() {
    if (!mscomm2_) mscomm2_ = station().platform().createSerialPort();
    return *mscomm2_;
}

// The station's warning of an out-of-service hopper; the printing work owns the warnings.
void Printing::SendNoCoinWarning() {
    auto& server = station().server();
    if (server.ReconnectBeforeSend(server.Winsock1(), 1.0)) {
        server.SendServerText(server.Winsock1(), "SendNoCoinWarning?OK");
    }
}
void Printing::PrintSignin() {}

}  // namespace ps
