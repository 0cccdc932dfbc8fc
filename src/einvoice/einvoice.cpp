#include "einvoice/einvoice.h"

#include "core/station.h"

namespace ps {

// Filled by the e-invoice work.
void EInvoice::CheckWPT810State() {}
void EInvoice::PurgeEInvoiceText() {}

}  // namespace ps
