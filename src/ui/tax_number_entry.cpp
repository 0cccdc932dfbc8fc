// Tax-number entry on the e-invoice panel: digits, clear and backspace edit the buyer tax
// number in Label29 and keep the panel's input window open.
#include "station/station.h"
#include "ui/customer_interface.h"

namespace ps {

// Filled by the tax-number work; until then the panel takes no digits.
void CustomerInterface::TaxNumberEntry(const KeyEvent&) {}

}  // namespace ps
