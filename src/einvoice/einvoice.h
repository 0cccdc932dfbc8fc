// E-invoice input, printing, printer status and marker files.
#pragma once

#include "core/subsystem.h"

namespace ps {

class EInvoice : public Subsystem {
  public:
    using Subsystem::Subsystem;

    // Used by the kiosk window; filled by its owner.
    // The e-invoice printer's state into Label94.
    void CheckWPT810State();
    // Deletes the marker files of EInv_Txt older than 7 days.
    void PurgeEInvoiceText();
};

}  // namespace ps
