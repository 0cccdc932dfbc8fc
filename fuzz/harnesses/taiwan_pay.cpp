// The Taiwan Pay results on Winsock5, as a station with a payment open takes them.
#include "fuzz_station.h"
#include "server/server_link.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ps::fuzz::FuzzStation fs(
        ps::fuzz::StationSetup{PS_FUZZ_DEVICE_HEARTBEAT "TWPayIP=127.0.0.3\n", {}, false, [](ps::Station& s, auto&) {
                                   s.screen()["Lab_ID"].setCaption("T1");
                                   s.screen()["Lab_NeedPay2"].setCaption("100");
                               }});
    fs.beginInput();
    ps::fuzz::Arrivals arrivals(data, size);
    std::string bytes;
    int pause = 0;
    while (arrivals.next(bytes, pause)) {
        fs.station().server().Winsock5_DataArrival(bytes);
        fs.advance(pause + 1);
    }
    // Long enough for the quiet time that hands a result without its end on to run out.
    fs.advance(ps::kMessageQuietMs + 1);
    fs.endInput();
    return 0;
}
