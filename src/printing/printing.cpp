#include "printing/printing.h"

#include "core/station.h"

namespace ps {

// Server commands of the printing work; filled by its owner.
void Printing::cmdPrintCheckData(const ServerCommand&) {}
void Printing::cmdStartPrintOldInvoice(const ServerCommand&) {}
void Printing::cmdRePrintData(const ServerCommand&) {}

}  // namespace ps
