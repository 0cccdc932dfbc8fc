// The printers' status bytes: the receipt printer's answers on MSComm2, and the e-invoice
// printer's answers to its four status requests, read into the status the heartbeat checks.
#include "einvoice/einvoice.h"
#include "fuzz_station.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ps::fuzz::FuzzStation fs(
        ps::fuzz::StationSetup{PS_FUZZ_DEVICE_HEARTBEAT "PrinterCom=5\nEInvoiceCom=4\n", {5, 4}, true});
    fs.beginInput();
    // The first half goes to the e-invoice printer, a piece for each status request.
    const size_t half = size / 2;
    auto& einvoice = fs.line(4);
    size_t at = 0;
    einvoice.onWrite([&](const std::string&) {
        if (at >= half) return;
        const size_t len = std::min<size_t>(1 + data[at] % 3, half - at);
        einvoice.send(std::string(reinterpret_cast<const char*>(data + at), len), data[at] % 700);
        at += len;
    });
    fs.station().eInvoice().CheckWPT810State();
    einvoice.onWrite(nullptr);
    ps::fuzz::Arrivals arrivals(data + half, size - half);
    std::string bytes;
    int pause = 0;
    while (arrivals.next(bytes, pause)) {
        fs.line(5).send(bytes);
        fs.advance(pause + 1);
    }
    fs.advance(500);
    fs.endInput();
    return 0;
}
