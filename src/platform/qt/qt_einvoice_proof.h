// The e-invoice proof drawn with Qt: its texts in the CJK font, our Code39 and the two QR codes
// (libqrencode), as the one-bit picture the printer's raster command takes.
#pragma once

#include <optional>

#include "platform/einvoice_proof.h"

namespace ps {

// 384 dots wide (the proof's 57 mm paper at 203 dpi), as high as its parts need; nothing when
// a code cannot be made or does not fit the paper with the white a scanner needs around it.
std::optional<MonoImage> DrawEInvoiceProof(const EInvoiceProof& proof);

}  // namespace ps
