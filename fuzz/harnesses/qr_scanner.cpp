// The QR scanner's codes on MSComm_QRCode.
#include "fuzz_station.h"

PS_FUZZ_SERIAL_LINE(9, "QRCode_Com=9\n")
