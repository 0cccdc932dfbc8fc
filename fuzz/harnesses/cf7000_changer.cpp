// The CF7000 changer's replies on MSComm17: deposits, tube status, acceptance, anomalies.
#include "fuzz_station.h"

PS_FUZZ_SERIAL_LINE(4, "EnCF7000=1\nCF7000Com=4\n")
