/*
 * Defines three SerialDevices members, each with an empty body that returns at once.
 */
#include "core/serial_devices.h"

#include "core/station.h"

namespace ps {

void SerialDevices::ShowCardButtonsAndOpenCreditTerminal() {}

void SerialDevices::OpenSerialDevices() {}

void SerialDevices::OpenCardReaders() {}

}  // namespace ps
