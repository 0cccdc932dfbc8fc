// The EasyCard reader's replies on MSComm_EM.
#include "fuzz_station.h"

PS_FUZZ_SERIAL_LINE(7, "EMCom=7\n")
