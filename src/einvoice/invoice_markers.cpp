// The guard that lets an invoice number reach paper once: an empty marker per number in EInv_Txt
// before the first print, one in EInv_Err for a refused second print, and the daily purge of old
// first-print markers.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    const ProgramFolder& in = station().programFolder();
    // Each folder opened once: the marker looked for is the one written, in the site's folder
    // where the site keeps it elsewhere, never in a folder another user's link points at. Both
    // are made before the look, as at a start, so a site that lost one has it back at the next
    // print.
    const Folder printed = OpenFolder(&in, station().path("EInv_Txt"), true);
    const Folder refused = OpenFolder(&in, station().path("EInv_Err"), true);
    const std::string file = number + ".txt";
    struct stat st {};
    if (!printed.ok() || ::fstatat(printed.fd(), file.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        // On disk before the paper: after a power cut the number still counts as printed.
        if (!printed.ok() || !WriteBytesAtomicIn(printed, file, "", &in))
            station().WrErrLog(kErrMarker, "CheckEInvoiceDuplicate",
                               " marker " + QuotedOutside(file) + " not written in EInv_Txt");
        return true;
    }
    if (!refused.ok() || !WriteBytesAtomicIn(refused, file, "", &in))
        station().WrErrLog(kErrMarker, "CheckEInvoiceDuplicate",
                           " marker " + QuotedOutside(file) + " not written in EInv_Err");
    sendCentral("SendEInvoicePayPrintErr?" + number + "?OK");
    return false;
}

// Stops at the first marker it cannot date or delete; the rest waits for the next pass.
void EInvoice::PurgeEInvoiceText() {
    const int64_t today = station().loop().now().daysSinceEpoch();
    // Only markers of the station's own go (or of the site's folder its link names): never what a
    // link another user put in the folder's place points at, nor one that could not be moved.
    const Folder printed =
        OpenFolder(&station().programFolder(), station().path("EInv_Txt"), false);
    std::error_code ec;
    for (const FolderEntry& e : ListFolder(printed, ec)) {
        if (e.name.starts_with(".") || !e.regular) continue;
        const auto written = FileWriteTimeIn(printed.fd(), e.name);
        if (!written) return;
        if (today - written->daysSinceEpoch() <= kMarkerKeepDays) continue;
        if (::unlinkat(printed.fd(), e.name.c_str(), 0) != 0) {
            station().AddList3Debug(" -1 PurgeEInvoiceText " + QuotedOutside(e.name) +
                                    " not deleted");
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
