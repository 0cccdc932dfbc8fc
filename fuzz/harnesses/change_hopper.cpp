// The 10-dollar change hopper's replies on MSComm7.
#include "fuzz_station.h"

PS_FUZZ_SERIAL_LINE(7, "OpenPayCoin=1\nPayCoinCom=7\n")
