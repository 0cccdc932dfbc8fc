// The guard that lets an invoice number reach paper once: an empty marker per number in EInv_Txt
// before the first print, one in EInv_Err for a refused second print, and the daily purge of old
// first-print markers.
#include <filesystem>

#include "core/outside_text.h"
#include "core/regular_file.h"
#include "core/text_file.h"
#include "einvoice/einvoice.h"
#include "station/station.h"
#include "ui/customer_interface.h"

namespace ps {

namespace {

constexpr std::string_view kTestNumber = "AB12345678";
constexpr int kMarkerKeepDays = 7;
constexpr int kErrMarker = 75;  // path/file access error

}  // namespace

bool EInvoice::CheckEInvoiceDuplicate(const std::string& number) {
    if (number == kTestNumber) return true;
    if (!IsInvoiceNumber(number)) return false;  // names no file
    namespace fs = std::filesystem;
    const fs::path printed = station().path("EInv_Txt");
    const fs::path refused = station().path("EInv_Err");
    std::error_code ec;
    MakeRealFolder(printed, ec);
    MakeRealFolder(refused, ec);
    const std::string file = number + ".txt";
    if (!fs::exists(printed / file, ec)) {
        // On disk before the paper: after a power cut the number still counts as printed.
        if (!WriteBytesAtomic(printed / file, ""))
            station().WrErrLog(kErrMarker, "CheckEInvoiceDuplicate",
                               " marker " + QuotedOutside(file) + " not written in EInv_Txt");
        return true;
    }
    if (!WriteBytesAtomic(refused / file, ""))
        station().WrErrLog(kErrMarker, "CheckEInvoiceDuplicate",
                           " marker " + QuotedOutside(file) + " not written in EInv_Err");
    sendCentral("SendEInvoicePayPrintErr?" + number + "?OK");
    return false;
}

// Stops at the first marker it cannot date or delete; the rest waits for the next pass.
void EInvoice::PurgeEInvoiceText() {
    namespace fs = std::filesystem;
    const int64_t today = station().loop().now().daysSinceEpoch();
    std::error_code ec;
    // Only markers of the station's own go: never what a link in the folder's place points at.
    RealFolder(station().path("EInv_Txt"));
    fs::directory_iterator it(station().path("EInv_Txt"), ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const fs::path file = it->path();
        if (file.filename().string().starts_with(".") || !it->is_regular_file(ec)) continue;
        const auto written = FileWriteTime(file);
        if (!written) return;
        if (today - written->daysSinceEpoch() <= kMarkerKeepDays) continue;
        if (!fs::remove(file, ec) || ec) {
            station().AddList3Debug(" -1 PurgeEInvoiceText " +
                                    QuotedOutside(file.filename().string()) + " not deleted");
            return;
        }
    }
}

void EInvoice::Timer32_Timer() {
    const DateTime now = station().loop().now();
    if ((now.hour == 4 && now.minute == 0) || (now.hour == 5 && now.minute == 1))
        PurgeEInvoiceText();
}

}  // namespace ps
