#include "printing/printing.h"

#include "core/station.h"

namespace ps {

// Server commands of the printing work; filled by its owner.
void Printing::cmdPrintCheckData(const ServerCommand&) {}
void Printing::cmdStartPrintOldInvoice(const ServerCommand&) {}
void Printing::cmdRePrintData(const ServerCommand&) {}

// Used by payment reporting; filled by the receipt-printing work, harmless until then.
void Printing::PrintCostRec(const std::string&, const std::string&, const std::string&) {}
void Printing::PrintMemberPayRec(const std::string&, const std::string&, const std::string&,
                                 const std::string&, const std::string&) {}

}  // namespace ps
