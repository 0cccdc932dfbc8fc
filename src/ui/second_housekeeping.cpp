// The second-by-second housekeeping of the main screen and the daily purge of the payment
// recordings.
#include "station/station.h"
#include "ui/customer_interface.h"

namespace ps {

// Filled by the housekeeping work; no recording is deleted until then.
void CustomerInterface::PurgePayVideo() {}

}  // namespace ps
