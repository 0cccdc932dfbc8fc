// The token acceptor's reports on MSComm13, money mode.
#include "fuzz_station.h"

PS_FUZZ_SERIAL_LINE(13, "CoinCom4=13\nTokenMode=1\n")
