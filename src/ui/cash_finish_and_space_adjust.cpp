// Enter's two submit branches: the cash finish while a payment runs, and the space-adjust
// submit of the operator's space-adjust mode.
#include "core/station.h"
#include "ui/customer_interface.h"

namespace ps {

// Filled by the cash-finish and space-adjust work; until then Enter only ends there.
void CustomerInterface::SubmitSpaceAdjust() {}
void CustomerInterface::FinishCashPayment() {}

}  // namespace ps
