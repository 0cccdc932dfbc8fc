// The serial coin acceptor's reports on MSComm1, cut and joined in any way.
#include "fuzz_station.h"

PS_FUZZ_SERIAL_LINE(1, "CoinCom=1\n")
