// E-invoice input, printing, printer status and marker files.
#pragma once

#include <memory>

#include "core/subsystem.h"
#include "platform/event_loop.h"

namespace ps {

class EInvoice : public Subsystem {
  public:
    using Subsystem::Subsystem;
    ~EInvoice() override;

    // Used by the payment close; filled by its owner.
    Timer& Timer6();  // the wait of the e-invoice panel

  private:
    std::unique_ptr<Timer> timer6_;
};

}  // namespace ps
