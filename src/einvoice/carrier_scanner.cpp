// The carrier scanner on MSComm_BarCode: a code ends with CR LF; a mobile barcode comes between
// asterisks, a certificate number as it is. Only taken while the payment frame shows.
#include "einvoice/einvoice.h"
#include "station/station.h"
#include "ui/screen.h"

namespace ps {

std::optional<std::string> CarrierFromFrame(std::string_view frame) {
    if (frame.size() == 12 && frame[0] == '*' && frame[1] == '/' && frame[9] == '*')
        return std::string(frame.substr(1, 8));
    if (frame.size() == 18 && IsCertificateCarrier(frame.substr(0, 16)))
        return std::string(frame.substr(0, 16));
    return std::nullopt;
}

// Only the presence of a line feed ends a code, not its place: two codes in one read make a
// wrong length and are both dropped.
void EInvoice::MSComm_BarCode_OnComm() {
    const std::string bytes = MSComm_BarCode().readAll();
    Screen& screen = station().screen();
    if (!screen["Frame2"].visible()) return;
    mBarCodeBuffer += bytes;
    if (mBarCodeBuffer.find('\n') == std::string::npos) return;
    const std::string frame = std::exchange(mBarCodeBuffer, std::string());
    if (const auto carrier = CarrierFromFrame(frame)) {
        screen["Label89"].setCaption(*carrier);
    } else {
        station().AddList3Debug(" -1 MSComm_BarCode_OnComm " + std::to_string(frame.size()) +
                                " bytes are no carrier code: dropped");
    }
}

}  // namespace ps
