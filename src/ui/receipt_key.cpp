// The receipt key: the minus key while the receipt offer is open prints the short receipt or
// asks the server for the full one, and closes the payment frame.
#include "station/station.h"
#include "ui/customer_interface.h"

namespace ps {

// Filled by the receipt-key work; until then the key only ends the handler.
void CustomerInterface::ReceiptKey() {}

}  // namespace ps
