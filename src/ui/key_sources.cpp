// The key sources: on-screen keypad, metal keypad and the two serial code readers.
#include "station/station.h"
#include "ui/customer_interface.h"

namespace ps {

// Filled by the key-sources work, which owns the serial code reader; no reader until then.
void CustomerInterface::DiscardCodeReaderInput() {}

}  // namespace ps
