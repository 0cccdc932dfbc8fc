// The credit-card terminal's texts on MSComm_CCC.
#include "fuzz_station.h"

PS_FUZZ_SERIAL_LINE(6, "CCCom=6\n")
