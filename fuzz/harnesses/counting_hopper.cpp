// The counting hopper's replies on MSComm10.
// A report's held bytes are given up after the reader's quiet gap, so the station needs no more
// time than that after the last piece.
#include "cash/text_report.h"
#include "fuzz_station.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ps::fuzz::FuzzStation fs(
        ps::fuzz::StationSetup{.clientIni = PS_FUZZ_DEVICE_HEARTBEAT "CountPayCoinCom=10\n",
                               .lines = {10},
                               .settleMs = ps::kReportQuietGapMs + 1});
    return ps::fuzz::FeedLine(fs, 10, data, size);
}
