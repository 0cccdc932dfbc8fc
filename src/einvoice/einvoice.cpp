#include "einvoice/einvoice.h"

#include "core/station.h"

namespace ps {

// Server commands and printer status of the e-invoice work; filled by its owner.
void EInvoice::cmdShowInvoiceSN(const ServerCommand&) {}
void EInvoice::cmdReTryEInvoice(const ServerCommand&) {}
void EInvoice::cmdR_PrintEInvoice(const ServerCommand&) {}
void EInvoice::cmdRe_PrintEInvoice(const ServerCommand&) {}
void EInvoice::cmdPrintAgainEInvoice(const ServerCommand&) {}
void EInvoice::cmdR_EInvoiceNoPaper(const ServerCommand&) {}
void EInvoice::cmdR_EInvoiceLove(const ServerCommand&) {}
void EInvoice::cmdPrintEInvoice(const ServerCommand&) {}
void EInvoice::cmdEInvoiceNoPaper(const ServerCommand&) {}
void EInvoice::cmdEInvoiceLove(const ServerCommand&) {}
void EInvoice::cmdEInvoiceErrMsg(const ServerCommand&) {}
void EInvoice::CheckWPT810State() {}

}  // namespace ps
