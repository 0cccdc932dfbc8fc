// The car-park server's messages on Winsock1 and the second host's on Winsock4: framed, decoded
// and dispatched by a running station, cut and joined in any way, with quiet pauses between.
#include "fuzz_station.h"
#include "server/server_link.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ps::fuzz::FuzzStation fs(ps::fuzz::StationSetup{PS_FUZZ_DEVICE_HEARTBEAT "EInvoiceIP=127.0.0.2\n", {}});
    fs.beginInput();
    ps::fuzz::Arrivals arrivals(data, size);
    std::string bytes;
    int pause = 0;
    bool second = false;
    while (arrivals.next(bytes, pause)) {
        auto& link = fs.station().server();
        if (second) {
            link.Winsock4_DataArrival(bytes);
        } else {
            link.Winsock1_DataArrival(bytes);
        }
        // A pause of 150 ms moves the rest to the other host.
        if (pause == 150) second = !second;
        fs.advance(pause + 1);
    }
    // Long enough for the quiet time that hands a message without its end on to run out.
    fs.advance(ps::kMessageQuietMs + 1);
    fs.endInput();
    return 0;
}
