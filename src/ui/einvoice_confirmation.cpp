// Enter on the e-invoice panel: the e-invoice confirmation or the receipt request.
#include "station/station.h"
#include "ui/customer_interface.h"

namespace ps {

// Filled by the e-invoice confirmation work; until then Enter only ends there.
void CustomerInterface::ConfirmEInvoice() {}

}  // namespace ps
