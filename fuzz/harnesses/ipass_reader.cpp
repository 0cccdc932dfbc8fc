// The iPass reader's frames on MSComm18, as the station assembles and handles them.
#include "fuzz_station.h"

PS_FUZZ_SERIAL_LINE(18, "IPassCom=18\n")
