// The e-invoice proof drawn with Qt: its texts in the CJK font, our Code39 and the two QR codes
// (libqrencode), as the one-bit picture the printer's raster command takes.
#pragma once

#include <optional>

#include "platform/einvoice_proof.h"

namespace ps {

// 384 dots wide (the proof's 57 mm paper at 203 dpi); nothing when a QR code cannot be made.
std::optional<MonoImage> DrawEInvoiceProof(const EInvoiceProof& proof);

}  // namespace ps
