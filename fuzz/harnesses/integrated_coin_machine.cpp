// The integrated coin machine's replies on MSComm14.
#include "fuzz_station.h"

PS_FUZZ_SERIAL_LINE(14, "UseNewCoin=1\nNewCoinCom1=14\nNCPowerCom1=15\n", 15)
