// The note validator's single-byte protocol on MSComm8.
#include "fuzz_station.h"

PS_FUZZ_SERIAL_LINE(8, "OpenPaperCoin=1\nPaperCoinCom=8\nIsICTPaper=1\n")
