// The e-invoice carrier's barcode scanner on MSComm_BarCode.
#include "fuzz_station.h"

PS_FUZZ_SERIAL_LINE(3, "BarCodeCom=3\n")
