// The counting hopper's replies on MSComm10.
#include "fuzz_station.h"

PS_FUZZ_SERIAL_LINE(10, "CountPayCoinCom=10\n")
