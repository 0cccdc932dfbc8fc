// PayOpen, the open payment a stopped station left: read and settled by the next start-up (the
// report filed or the payment written down unfinished, the change owed reported).
#include "cash/cash.h"
#include "fuzz_station.h"
#include "reporting/open_payment.h"
#include "reporting/reporting.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ps::fuzz::FuzzStation fs(ps::fuzz::StationSetup{});
    fs.beginInput();
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // The line as this station writes it reads back the same.
    if (const auto p = ps::ParseOpenPaymentLine(ps::Big5ToUtf8(bytes))) {
        const std::string line = ps::OpenPaymentLine(*p);
        const auto again = ps::ParseOpenPaymentLine(line);
        if (!again || ps::OpenPaymentLine(*again) != line) std::abort();
    }
    ps::Station& s = fs.station();
    ps::fuzz::WriteBytes(s.path("PayOpen"), bytes);
    s.reporting().RecoverOpenPayment();
    s.cash().ReportRecoveredChange();
    fs.advance(100);
    std::error_code ec;
    for (const char* f : {"PayOpen", "PayOpen.bad", "ReSend"}) std::filesystem::remove_all(s.path(f), ec);
    fs.endInput();
    return 0;
}
