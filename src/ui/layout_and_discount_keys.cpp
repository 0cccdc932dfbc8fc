// The plus key's layout toggle between the payment-code and the space-number layout, and the
// letter-Q fixed-discount key.
#include "station/station.h"
#include "ui/customer_interface.h"

namespace ps {

// Filled by the layout-toggle and fixed-discount work; until then neither key does anything.
void CustomerInterface::LayoutToggle() {}
CustomerInterface::KeyFlow CustomerInterface::FixedDiscountKey() {
    return KeyFlow::Continue;
}

}  // namespace ps
