#include "printing/printing.h"

#include "core/station.h"
#include "server/server_link.h"

namespace ps {

namespace {
// Made on first use, so a station that never touches it keeps none.
template <class T, class Make>
T& made(std::unique_ptr<T>& slot, Make make) {
    if (!slot) slot = make();
    return *slot;
}
}  // namespace

void Printing::SendNoCoinWarning() {
    auto& server = station().server();
    if (server.ReconnectBeforeSend(server.Winsock1(), 1.0)) {
        server.SendServerText(server.Winsock1(), "SendNoCoinWarning?OK");
    }
}
void Printing::PrintSignin() {}
SerialPort& Printing::MSComm2() {
    return made(mscomm2_, [this] { return station().platform().createSerialPort(); });
}

// Server commands of the printing work; filled by its owner.
void Printing::cmdPrintCheckData(const ServerCommand&) {}
void Printing::cmdStartPrintOldInvoice(const ServerCommand&) {}
void Printing::cmdRePrintData(const ServerCommand&) {}

// Used by payment reporting; filled by the receipt-printing work, harmless until then.
void Printing::PrintCostRec(const std::string&, const std::string&, const std::string&) {}
void Printing::PrintMemberPayRec(const std::string&, const std::string&, const std::string&,
                                 const std::string&, const std::string&) {}

}  // namespace ps
