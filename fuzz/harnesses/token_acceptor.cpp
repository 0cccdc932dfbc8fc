// The token acceptor's reports on MSComm13, money mode.
// A report's held bytes are given up after the reader's quiet gap, so the station needs no more
// time than that after the last piece.
#include "cash/text_report.h"
#include "fuzz_station.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ps::fuzz::FuzzStation fs(
        ps::fuzz::StationSetup{.clientIni = PS_FUZZ_DEVICE_HEARTBEAT "CoinCom4=13\nTokenMode=1\n",
                               .lines = {13},
                               .settleMs = ps::kReportQuietGapMs + 1});
    return ps::fuzz::FeedLine(fs, 13, data, size);
}
